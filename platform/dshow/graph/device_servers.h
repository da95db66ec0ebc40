// The COM in-process servers of the device image: the graph module, the
// camera's filter module, the still sink, the media filters, the OBEX
// module and the contacts module. A device registers them, each through
// its own DllRegisterServer, before its first program needs them, and
// again whenever a module of the image has changed since; so
// CoCreateInstance finds the device's filter graph, capture graph builder,
// video renderer, camera capture filter, still sink, encoders,
// multiplexer, decoders, OBEX and contacts objects on every device.
//
// Internal to the platform library.
#pragma once

namespace pl {

// Registers the servers when the device has not registered these modules
// yet; cheap otherwise (a look at the modules' file times). Safe to call
// from several threads and processes at once: registration only writes
// the same values again.
void DeviceServers_Register();

}  // namespace pl
