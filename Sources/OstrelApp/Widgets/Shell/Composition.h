#pragma once

#include "OstrelApp/Widgets/Shell/AppModels.h"

#include <memory>

namespace ostrel {

// The application's real services, composed in one place: the Qt/Asio loop, the standard user
// defaults, the sensor library's sampler, the helper daemon's link and installer, desktop
// notifications and the desktop's accessibility display settings.
class Composition {
 public:
  Composition();
  ~Composition();
  AppModels& models() { return *models_; }

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::unique_ptr<AppModels> models_;
};

}  // namespace ostrel
