# What the installed programs hold. Optimised builds (every configuration but Debug) keep in each
# program only the code and data it uses: every function and object gets a section of its own, the
# link drops the sections nothing refers to, and a shared library the program does not use is not
# linked. Debug builds (the tests' trees, sanitizers included) stay as they are, whole and with
# their line tables.

# ostrel_lean_programs(): for every target of this folder and below.
macro(ostrel_lean_programs)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-ffunction-sections> $<$<NOT:$<CONFIG:Debug>>:-fdata-sections>)
  add_link_options($<$<NOT:$<CONFIG:Debug>>:-Wl,--gc-sections,--as-needed>)
endmacro()

# ostrel_deliverable(<target>): a program the install carries is linked without debug information
# outside Debug. It is stripped by the link itself, so a signature a POST_BUILD step computes
# (ostrel_sign) is computed over the file as it is installed, and stays valid.
function(ostrel_deliverable target)
  target_link_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wl,--strip-debug>)
endfunction()
