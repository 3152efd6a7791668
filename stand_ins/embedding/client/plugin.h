// The interface every plugin object implements. Its registrar owns it; kept
// apart from the registrar so portable plugin code needs no Windows headers.
#pragma once

namespace flutter {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

}  // namespace flutter
