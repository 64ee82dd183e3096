#include "ui/item/ItemPageServices.hpp"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

#include "base/Bytes.hpp"
#include "online/OnlineBreachCheckService.hpp"

namespace pelisk {

namespace {

class OnlineExposureCheck final : public ExposureCheckService {
public:
    void checkPasswordExposure(std::string password,
                               std::function<void(std::optional<std::int64_t>)> done) override {
        auto* watcher = new QFutureWatcher<std::optional<std::int64_t>>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
            done(watcher->result());
            watcher->deleteLater();
        });
        watcher->setFuture(QtConcurrent::run([password = std::move(password)]() mutable {
            const std::optional<std::int64_t> count =
                OnlineBreachCheckService::exposureCountIfAnswered(password);
            secureWipe(password);
            return count;
        }));
    }
};

}  // namespace

ItemPageServices defaultItemPageServices() {
    ItemPageServices services;
    services.exposure = std::make_shared<OnlineExposureCheck>();
    services.files = std::make_shared<DialogFileChooser>();
    return services;
}

}  // namespace pelisk
