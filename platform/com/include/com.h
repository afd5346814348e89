#pragma once
// The COM and OLE Automation runtime: one header for clients.
#include "com_types.h"
#include "hresult.h"
#include "guid.h"
#include "unknown.h"

// Parts of the runtime join here as they are built.
#if __has_include("guid_string.h")
#include "guid_string.h"
#endif
#if __has_include("codepage.h")
#include "codepage.h"
#endif
#if __has_include("taskmem.h")
#include "taskmem.h"
#endif
#if __has_include("bstr.h")
#include "bstr.h"
#endif
#if __has_include("safearray.h")
#include "safearray.h"
#endif
#if __has_include("variant.h")
#include "variant.h"
#endif
#if __has_include("registry.h")
#include "registry.h"
#endif
#if __has_include("app_settings.h")
#include "app_settings.h"
#endif
#if __has_include("interfaces.h")
#include "interfaces.h"
#endif
#if __has_include("errorinfo.h")
#include "errorinfo.h"
#endif
#if __has_include("activation.h")
#include "activation.h"
#endif
#if __has_include("local_server.h")
#include "local_server.h"
#endif
#if __has_include("stream.h")
#include "stream.h"
#endif
#if __has_include("comcat.h")
#include "comcat.h"
#endif
