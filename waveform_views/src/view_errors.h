#pragma once
// The wave view's error reporting: texts of the view's resource object by message id, with the
// view's class as the source; and how views find their resource object.
#include <initializer_list>

#include "wave_view_services.h"

// The wave view control's class.
inline constexpr CLSID kClsidVlrWaveViewCtl = make_guid("F1998AFE-DDBE-11D3-BB1B-00500464D139");

// Message ids of the views' string table (VlrWaveViews.rc) used by the drawing core.
enum : LONG {
  IDS_VIEW_INVALID_MODEL = 3001,
  IDS_VIEW_CURSOR_SOURCE = 3002,
  IDS_VIEW_INVALID_DC = 3003,
  IDS_VIEW_X_GRID_NEGATIVE = 3004,
  IDS_VIEW_Y_GRID_NEGATIVE = 3005,
  IDS_VIEW_Y_GRID_NOT_POWER_OF_TWO = 3006,
  IDS_VIEW_DEVICE_TO_LOGICAL = 3015,
  IDS_VIEW_ZOOMBOX_SOURCE = 3016,
  IDS_VIEW_GET_POINTS = 3017,
  IDS_VIEW_POINTS_TYPE = 3018,
  IDS_VIEW_POINTS_DIMENSIONS = 3019,
  IDS_VIEW_POINTS_LBOUND = 3020,
  IDS_VIEW_POINTS_UBOUND = 3021,
  IDS_VIEW_POINTS_ACCESS = 3022,
  IDS_VIEW_POINTS_UNACCESS = 3023,
  IDS_VIEW_POINTS_CLEAR = 3024,
  IDS_VIEW_ZOOM_BOTTOM_LOW = 3025,
  IDS_VIEW_ZOOM_BOTTOM_HIGH = 3026,
  IDS_VIEW_ZOOM_TOP_LOW = 3027,
  IDS_VIEW_ZOOM_TOP_HIGH = 3028,
  IDS_VIEW_SEGMENT_IS_ARB = 3029,
  IDS_VIEW_SEGMENT_BOUNDS = 3030,
  IDS_VIEW_INVALID_POINTER = 3044,
  IDS_VIEW_POP_CHECKPOINT = 3085,
  IDS_VIEW_PUSH_CHECKPOINT = 3086,
  IDS_VIEW_GET_MATH = 3118,
  IDS_VIEW_GET_SEGMENTS = 3119,
  IDS_VIEW_SEGMENT_COUNT = 3120,
  IDS_VIEW_RESTORE_LEFT = 3121,
  IDS_VIEW_RESTORE_RIGHT = 3122,
  IDS_VIEW_INVALID_MATH = 3123,
  IDS_VIEW_LEFT_BEYOND_RIGHT = 3124,
  IDS_VIEW_ALLOC_ARRAY = 3125,
  IDS_VIEW_ALLOC_HOLDER = 3126,
  IDS_VIEW_INVALID_ARRAY = 3127,
  IDS_VIEW_INTERPOLATION = 3128,
  IDS_VIEW_STROKE_MIN = 3129,
  IDS_VIEW_STROKE_MAX = 3130,
  IDS_VIEW_REPLACE = 3131,
  IDS_VIEW_ZOOM_OUT_CODE = 3132,
  IDS_VIEW_LOGICAL_COORDINATE = 3133,
  IDS_VIEW_PIXELS_PER_DOT = 3134,
  IDS_VIEW_MEMORY_ERROR = 3603,
  IDS_VIEW_LINE_DRAW = 2900,
  IDS_VIEW_FREEHAND_DRAW = 2901,
};

// Sets error information from the resource object's text for messageId (formatted with args,
// at most 1023 characters; "Unknown Error" when the text cannot be had) with the wave view's
// class as source, and answers hr. Without a view, or without a resource object, only hr.
HRESULT ReportError(CVlrWaveViewServices* view, IVlrResource* resource, LONG messageId, REFIID iid, HRESULT hr,
                    std::initializer_list<AtlMessageArg> args = {});

// The manager's Resource, or when that fails a new object of the fallback class. Without a
// manager S_OK and *out untouched.
HRESULT GetResourceObject(IVlrWaveformManager* manager, REFCLSID fallback, IVlrResource** out);
