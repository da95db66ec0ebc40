// The filter class library: everything a filter module derives from.
#pragma once

#include "platform/dshow/baseclasses/allocator.h"
#include "platform/dshow/baseclasses/base_filter.h"
#include "platform/dshow/baseclasses/base_pin.h"
#include "platform/dshow/baseclasses/class_factory.h"
#include "platform/dshow/baseclasses/critsec.h"
#include "platform/dshow/baseclasses/enum_pins.h"
#include "platform/dshow/baseclasses/input_pin.h"
#include "platform/dshow/baseclasses/media_sample.h"
#include "platform/dshow/baseclasses/media_type.h"
#include "platform/dshow/baseclasses/output_pin.h"
#include "platform/dshow/baseclasses/pin_capture_parts.h"
#include "platform/dshow/baseclasses/rendered_input_pin.h"
#include "platform/dshow/baseclasses/unknown.h"
#include "platform/dshow/dshow.h"
