// A stand-in is built once per plugin library with QUILLET_PLUGIN_REGISTRAR
// naming its registrar: that name as a text literal, and the name of the
// registration function the executable imports.
#pragma once

#define QUILLET_STRINGIFY_(text) #text
#define QUILLET_STRINGIFY(text) QUILLET_STRINGIFY_(text)
#define QUILLET_CONCAT_(a, b) a##b
#define QUILLET_CONCAT(a, b) QUILLET_CONCAT_(a, b)

#define QUILLET_REGISTRAR_NAME QUILLET_STRINGIFY(QUILLET_PLUGIN_REGISTRAR)
#define QUILLET_REGISTRATION_FUNCTION \
  QUILLET_CONCAT(QUILLET_PLUGIN_REGISTRAR, RegisterWithRegistrar)
