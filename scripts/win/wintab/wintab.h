/* Wine's declarations of the tablet interface, with the naming macros of Wine's own headers and
   the calling-convention name of the original header. */
#ifndef BRENODA_WINTAB_H
#define BRENODA_WINTAB_H
#include <windows.h>
#include <_mingw_dxhelper.h>
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#include "wine_wintab.h"
#ifndef API
#define API WINAPI
#endif
#endif
