#pragma once
// The host on the session bus: the single-instance name, and the object
// through which a second start of the program reaches the running host.
//
// The name is "org.orlato.Orlato"; a separate copy adds "_" and its instance
// name, every character a bus name cannot hold turned into '_'. The object
// /org/orlato/Orlato has the interface org.orlato.Orlato with the methods
// Show and Quit, which post ShowWindow and Quit to the host.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "base/error.h"
#include "platform/host_loop.h"

namespace orlato::host_bus {

inline constexpr const char* k_object_path = "/org/orlato/Orlato";
inline constexpr const char* k_interface = "org.orlato.Orlato";

std::string bus_name(const HostIdentity& identity);

// A private connection to the session bus. Its signals (such as "closed")
// are emitted in the main context that is the thread's default during the
// call. Fails with "connecting to the session bus failed: " + the reason.
Result<GDBusConnection*> connect();
// Closes and releases a connection from connect().
void disconnect(GDBusConnection* bus);

// Exports the host's object; its methods call `post` in the thread-default
// main context of the call. Returns the registration for unexport().
Result<unsigned int> export_object(GDBusConnection* bus, std::function<void(HostMessage)> post);
void unexport_object(GDBusConnection* bus, unsigned int registration);

// Asks for the name without queueing behind its owner.
Result<InstanceClaim> claim_name(GDBusConnection* bus, const std::string& name);

}  // namespace orlato::host_bus
