# cmake -DINPUT=<table> -DOUTPUT=<source.cpp> -DFUNCTION=<name> -DHEADER=<include> -P EmbedTable.cmake
#
# Writes a C++ source whose function ostrel::<FUNCTION>() returns the bytes of INPUT unchanged, as one
# raw string literal, so the program carries its data without reading any file at run time. The
# output is only rewritten when its content changes.
file(READ "${INPUT}" content)
set(delimiter "ostrel_table")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.new"
  "// Generated from ${INPUT} at build time; edit that file, not this one.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace ostrel {\n\n"
  "std::string_view ${FUNCTION}() {\n"
  "  static constexpr std::string_view table = R\"${delimiter}(${content})${delimiter}\";\n"
  "  return table;\n"
  "}\n\n"
  "}  // namespace ostrel\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
