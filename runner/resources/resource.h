// Resource identifiers shared by the resource script and the code.
#pragma once

// The window class loads the application icon by this number.
#define IDI_APP_ICON 101
