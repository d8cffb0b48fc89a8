/*
 * Keeps a per-thread count of initialisations and a process-wide map from ProgID to server
 * factory, guarded by one mutex. CreateObject checks the calling thread's count, looks the factory
 * up under the lock, then calls it with the lock released. A factory that returns nothing yields
 * its own failure, or a generic one when it set none. RegisterServer replaces or erases entries.
 * ScopedServerRegistration captures the previous factory when it is built and puts it back when it
 * is destroyed; an empty previous factory erases the entry.
 */
#include "automation/com_runtime.h"

#include <map>
#include <mutex>

#include "automation/excel_server.h"

namespace automation {

namespace {

// Per thread, so each thread balances on its own. InitializeThread returns Ok only on the step
// from 0 to 1.
thread_local int t_initCount = 0;

struct Registry {
    std::mutex mutex;
    std::map<std::string, ServerFactory> factories;

    Registry() { AddBuiltins(); }
    void AddBuiltins() { factories[kExcelProgId] = ExcelServerFactory(); }
};

Registry& TheRegistry() {
    // Built on first use. Its constructor adds the built-ins before any lookup or registration can
    // see the map.
    static Registry registry;
    return registry;
}

ServerFactory Lookup(const std::string& progId) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.factories.find(progId);
    // An empty factory stands for an unknown ProgID, which CreateObject tests with !factory.
    return it == registry.factories.end() ? ServerFactory() : it->second;
}

}  // namespace

InitResult InitializeThread() {
    return t_initCount++ == 0 ? InitResult::Ok : InitResult::AlreadyInitialized;
}

void UninitializeThread() {
    if (t_initCount > 0) --t_initCount;
}

int ThreadInitCount() { return t_initCount; }

Status CreateObject(const std::string& progId, DispatchPtr* object) {
    object->reset();
    if (t_initCount == 0) {
        return Status::Error(hr::kNotInitialized,
                             "The automation layer has not been initialised on this thread.");
    }
    // Called outside the lock: a factory may itself consult the registry.
    ServerFactory factory = Lookup(progId);
    if (!factory) {
        return Status::Error(hr::kClassNotRegistered,
                             "No automation server is registered for \"" + progId + "\".");
    }
    Status failure;
    DispatchPtr made = factory(&failure);
    if (!made) {
        if (failure.ok()) {
            failure = Status::Error(hr::kServerFailed, "The automation server \"" + progId +
                                                           "\" could not be started.");
        }
        return failure;
    }
    *object = std::move(made);
    return Status::Ok();
}

void RegisterServer(const std::string& progId, ServerFactory factory) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Erasing on an empty factory is how the destructor restores a ProgID that had no server
    // before.
    if (factory) {
        registry.factories[progId] = std::move(factory);
    } else {
        registry.factories.erase(progId);
    }
}

void UnregisterServer(const std::string& progId) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.factories.erase(progId);
}

void RestoreBuiltinServers() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Only the built-in keys are overwritten; other registrations stay.
    registry.AddBuiltins();
}

ScopedServerRegistration::ScopedServerRegistration(std::string progId, ServerFactory factory)
    : progId_(std::move(progId)), previous_(Lookup(progId_)) {
    RegisterServer(progId_, std::move(factory));
}

ScopedServerRegistration::~ScopedServerRegistration() { RegisterServer(progId_, previous_); }

}  // namespace automation
