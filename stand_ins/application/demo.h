// Demo mode: drives the channels the way a real application would.
#pragma once

#include "stand_ins/embedding/app_host.h"

namespace quillet_app {

void RunDemo(const QuilletAppHost& host);

}  // namespace quillet_app
