#pragma once

// The application icon; the window class and Explorer look it up by this number.
#define IDI_APP_ICON 101
