// The component's operations on its registries of apps and libraries. One
// process-wide lock guards both; every operation may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "app_options.h"

namespace firebase {

// Creates the app `name` from `options`, completing a missing app_id, api_key
// or project_id from the configuration file first. Returns the existing app
// unchanged when the name is taken, and null when the options stay incomplete.
std::shared_ptr<App> CreateApp(const AppOptions& options, const char* name);

// Every app in ascending byte order of names, except the default app, which
// comes last.
std::vector<std::shared_ptr<App>> ListApps();

// The app named exactly `name`, or null.
std::shared_ptr<App> FindApp(const char* name);

// Removes the app named exactly `name`; true when it existed. Its heartbeat
// ends when the last holder of the app lets it go.
bool DeleteApp(const char* name);

// For the end of the process, once nothing creates apps any more: every
// app's heartbeat finishes the recording it has begun and records no more, so
// that no file is left half-written when the process ends. The apps stay.
void FinishHeartbeats();

// Records `library` with `version`; a different version replaces the old one
// with a warning.
void RegisterLibrary(const char* library, const char* version);

// "name/version" for every registered library, ascending by name, separated
// by single blanks.
std::string GetUserAgent();

// Test seam: when false, apps are created without a heartbeat controller, so
// tests of the registry write no heartbeat files. Default true.
void SetHeartbeatEnabledForTesting(bool enabled);

}  // namespace firebase
