// The class of the test in-process server comtest_server.dll: an object
// with IPersist that answers its class id. It does not aggregate.
#pragma once

#include "platform/com/com.h"

// {6A3B1C52-8E4F-4D21-9A7B-3C5D2E1F0A91}
inline constexpr CLSID CLSID_ComTestObject{
    0x6A3B1C52, 0x8E4F, 0x4D21, {0x9A, 0x7B, 0x3C, 0x5D, 0x2E, 0x1F, 0x0A, 0x91}};
