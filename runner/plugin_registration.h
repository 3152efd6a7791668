// Registers the application's native plugins (plugin_list.h) with a running
// engine, each under its fixed registrar name, in the list's order.
#pragma once

#include "client/plugin_registrar.h"

namespace quillet {

void RegisterAppPlugins(flutter::PluginRegistry* registry);

}  // namespace quillet
