// Numbers from outside becoming integers: the one checked conversion and
// the readers that use it.
#include "utils/helpers/checked_integer.h"
#include "utils/response/error_response.h"
#include "utils/response/json_reader.h"

#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace zarvi;

namespace {

constexpr double kTwo63 = 9223372036854775808.0; // 2^63, the first double beyond qint64
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
    double value;
    std::optional<qint64> truncated; // checkedInt64
    std::optional<qint64> exact; // exactInt64
};

const Case kCases[] = {
    {0.0, 0, 0},
    {-0.0, 0, 0},
    {2.9, 2, std::nullopt},
    {-2.9, -2, std::nullopt},
    {0.5, 0, std::nullopt},
    {-0.5, 0, std::nullopt},
    {409.0, 409, 409},
    {1e10, 10000000000LL, 10000000000LL},
    {9007199254740993.0, 9007199254740992LL, 9007199254740992LL}, // 2^53 + 1 rounds to 2^53 as a double
    {-kTwo63, kMin, kMin}, // the lowest qint64 is exact
    {std::nextafter(kTwo63, 0.0), kMax - 1023, kMax - 1023}, // the largest double below 2^63
    {kTwo63, std::nullopt, std::nullopt},
    {double(kMax), std::nullopt, std::nullopt}, // rounds up to 2^63
    {std::nextafter(-kTwo63, -kInf), std::nullopt, std::nullopt},
    {1e300, std::nullopt, std::nullopt},
    {-1e300, std::nullopt, std::nullopt},
    {kInf, std::nullopt, std::nullopt},
    {-kInf, std::nullopt, std::nullopt},
    {kNan, std::nullopt, std::nullopt},
    {std::numeric_limits<double>::denorm_min(), 0, std::nullopt},
};

TEST(CheckedInteger, EdgeValues)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(checkedInt64(c.value), c.truncated);
        EXPECT_EQ(exactInt64(c.value), c.exact);
    }
}

TEST(CheckedInteger, IntRange)
{
    constexpr int kIntMin = std::numeric_limits<int>::min();
    constexpr int kIntMax = std::numeric_limits<int>::max();
    const std::pair<double, std::optional<int>> cases[] = {
        {2147483647.9, kIntMax},       {2147483648.0, std::nullopt}, {-2147483648.9, kIntMin},
        {-2147483649.0, std::nullopt}, {1e10, std::nullopt},         {-7.5, -7},
        {1e300, std::nullopt},         {kNan, std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(checkedInt(value), expected) << value;
}

QJsonObject parse(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(text, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return object;
}

TEST(CheckedInteger, StrictReadersCallAnOutOfRangeNumberATypeError)
{
    struct Read {
        const char* json;
        std::optional<qint64> code; // nothing: a type error
    };
    const Read reads[] = {
        {R"({"code": 409.9})", 409},
        {R"({"code": -409.9})", -409},
        {R"({"code": -9223372036854775808})", kMin},
        {R"({"code": 1e300})", std::nullopt},
        {R"({"code": -1e300})", std::nullopt},
        {R"({"code": 9223372036854775808})", std::nullopt},
        {R"({"code": 1e19})", std::nullopt},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.json);
        const QJsonObject object = parse(r.json);
        if (r.code) {
            EXPECT_EQ(json::optInt(object, QStringLiteral("code")), r.code);
            EXPECT_EQ(ErrorResponse::fromJson(object).code, r.code);
        } else {
            EXPECT_THROW(json::optInt(object, QStringLiteral("code")), json::JsonTypeError);
            EXPECT_THROW(ErrorResponse::fromJson(object), json::JsonTypeError);
            EXPECT_THROW(json::requiredInt(object, QStringLiteral("code")), json::JsonTypeError);
        }
    }
}

TEST(CheckedInteger, LenientReadersCallAnOutOfRangeNumberAbsent)
{
    struct Read {
        QJsonValue value;
        std::optional<qint64> read;
    };
    const Read reads[] = {
        {QJsonValue(2.9), 2},
        {QJsonValue(-2.9), -2},
        {QJsonValue(1e300), std::nullopt},
        {QJsonValue(-1e300), std::nullopt},
        {QJsonValue(kTwo63), std::nullopt},
        {QJsonValue(-kTwo63), kMin},
        {QJsonValue(QStringLiteral(" 42 ")), 42},
        {QJsonValue(QStringLiteral("99999999999999999999")), std::nullopt},
        {QJsonValue(QJsonValue::Null), std::nullopt},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(json::textForm(r.value).toStdString());
        EXPECT_EQ(json::lenientInt(r.value), r.read);
    }
}

} // namespace
