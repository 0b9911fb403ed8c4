#pragma once

namespace ostrel {

// True for the whole run of the preview renderer, false otherwise: views then draw a static
// layout for the image (a confirmation list laid out in full, no scrolling).
bool renderingPreview();
void setRenderingPreview(bool on);

}  // namespace ostrel
