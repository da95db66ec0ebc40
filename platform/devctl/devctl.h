// Device control: the interface through which tests, tools and the display
// backend drive a device (clock, conditions, journals). Kept apart from the
// API the system calls.
#pragma once

#include "platform/devctl/bluetooth.h"
#include "platform/devctl/camera.h"
#include "platform/devctl/clock.h"
#include "platform/devctl/contacts.h"
#include "platform/devctl/files.h"
#include "platform/devctl/input.h"
#include "platform/devctl/kernel.h"
#include "platform/devctl/messaging.h"
#include "platform/devctl/screen.h"
#include "platform/devctl/shell.h"
