#pragma once
// The service repositories of a service that is not there: a client whose
// address is a loopback port refusing every connection, and the add-on, file
// and AI repositories over it. Registered in the program's container while a
// holder built in a container of its own runs, they show that the holder
// never reaches for the program's: every call through them fails at once,
// and the local service sees no request.
#include "core/service_container.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/file_repository.h"
#include "tests/support/refusing_port.h"
#include "utils/network/http_client.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace zarvi::test {

class OtherServiceRepositories {
public:
    OtherServiceRepositories() { client.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port.port()))); }
    // Their registrations leave with them.
    ~OtherServiceRepositories()
    {
        if (!m_container)
            return;
        m_container->remove<AddonRepository>();
        m_container->remove<FileRepository>();
        m_container->remove<AiRepository>();
    }
    OtherServiceRepositories(const OtherServiceRepositories&) = delete;
    OtherServiceRepositories& operator=(const OtherServiceRepositories&) = delete;

    // Registers the three in `container`, which must outlive this object
    // and hold none of them yet.
    void registerIn(ServiceContainer& container)
    {
        if (container.isRegistered<AddonRepository>() || container.isRegistered<FileRepository>() ||
            container.isRegistered<AiRepository>())
            ADD_FAILURE() << "the container holds service repositories already";
        m_container = &container;
        container.put<AddonRepository>(new AddonRepository(client), true);
        container.put<FileRepository>(new FileRepository(client), true);
        container.put<AiRepository>(new AiRepository(client), true);
    }

    RefusingPort port;
    HttpClient client;

private:
    ServiceContainer* m_container = nullptr;
};

} // namespace zarvi::test
