#pragma once
#include <functional>
#include <vector>

namespace zarvi::local_service {

class LocalPhotoService;

// Route modules add their routes when a service starts. A module is a .cpp
// file in this folder with
//     static const RouteModule module("name", [](LocalPhotoService& service) { … });
class RouteModule {
public:
    using Install = std::function<void(LocalPhotoService&)>;
    RouteModule(const char* name, Install install);

    static void installAll(LocalPhotoService& service);

private:
    struct Entry {
        const char* name;
        Install install;
    };
    static std::vector<Entry>& entries();
};

} // namespace zarvi::local_service
