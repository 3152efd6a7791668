// Registers the application's twelve native plugins with a running engine,
// each under its fixed registrar name, in a fixed order.
#pragma once

#include "client/plugin_registrar.h"

void RegisterAppPlugins(flutter::PluginRegistry* registry);
