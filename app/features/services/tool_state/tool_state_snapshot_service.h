#pragma once
// The tool-state snapshot: a small versioned JSON text, {"v":1,"payload":{…}},
// that records an editor tool's settings so that its panel can be put back
// later. The job tracker stores one (of the makeup tool) with every undo
// step; the undo machinery restores a tool from the newest active step of
// that tool, or resets it to its defaults.
//
// The stored text keeps its members in the order written ("v" before
// "payload", the payload in capture order); readers never depend on order.
#include "utils/constants/enums.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zarvi {

// A JSON object that is written with its members in insertion order
// (QJsonObject sorts its keys).
class OrderedJsonObject {
public:
    void insert(const QString& key, QJsonValue value) { m_members.append({key, std::move(value), {}, false}); }
    // A floating-point number: written with ".0" when it has no fraction.
    void insertDouble(const QString& key, double value) { m_members.append({key, QJsonValue(value), {}, true}); }
    void insert(const QString& key, OrderedJsonObject object);
    bool isEmpty() const { return m_members.isEmpty(); }
    qsizetype size() const { return m_members.size(); }
    QStringList keys() const;

    QJsonObject toJsonObject() const;
    // Compact JSON text; numbers given by insertDouble keep a ".0"
    // ("100.0"), as the stored snapshots have always had.
    QString toJsonString() const;

private:
    struct Member {
        QString key;
        QJsonValue value;
        std::shared_ptr<const OrderedJsonObject> object; // set instead of value for a nested ordered object
        bool floating = false;
    };
    QList<Member> m_members;
};

class ServiceContainer;

// capture, restore and reset of one tool, on its holder in the container
// handed in.
struct ToolStateMapper {
    std::function<OrderedJsonObject(ServiceContainer&)> capture;
    std::function<void(ServiceContainer&, const QJsonObject&)> restore;
    std::function<void(ServiceContainer&)> reset;
};

class ToolStateSnapshotService {
public:
    static constexpr int kVersion = 1;

    // The run's one table, created at first use. It keeps no holder: each
    // call reads and writes the holders of the container it is handed.
    static ToolStateSnapshotService& instance();
    ToolStateSnapshotService();

    // {"v":1,"payload":…} of the makeup tool of `holders` (empty payload
    // when its holder is not registered there). The job tracker stores
    // toJsonString() of it.
    OrderedJsonObject capture(ServiceContainer& holders) const;
    // Puts the tool of `holders` back from a snapshot; anything malformed,
    // another version or a tool without a mapper leaves the tool as it is.
    void restore(ServiceContainer& holders, FunctionTool tool, const QJsonObject& snapshot) const;
    void resetToDefaults(ServiceContainer& holders, FunctionTool tool) const;
    // The decoded object; empty for an absent or empty text, for text that
    // is not JSON and for any JSON value that is not an object.
    static QJsonObject fromJsonString(const std::optional<QString>& text);

    // The tools with a mapper, in table order.
    QList<FunctionTool> tools() const;
    bool hasMapper(FunctionTool tool) const;

private:
    static OrderedJsonObject _wrapVersion(OrderedJsonObject payload);
    const ToolStateMapper* mapperOf(FunctionTool tool) const;

    QList<std::pair<FunctionTool, ToolStateMapper>> mappers;
};

} // namespace zarvi
