// The typed user-settings front over the user-defaults store.
#include "model/UserSettings.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace kolvo;

// Writes and reads settings through the shared store, one key per type, and then covers archived
// JSON and removal. A Setting is just a typed key, and the getters differ in how they report
// absence: boolValue, integer and doubleValue give false or zero, while string gives nothing. That
// is why has is needed to tell a stored false from no value. The tests use different keys, but
// reset empties the store for both.
TEST(UserSettings, TypedValuesAndAbsence)
{
    auto& s = UserSettings::shared();
    const Setting flag("flag"), count("count"), ratio("ratio"), name("name"), link("link"), list("list");

    EXPECT_FALSE(s.has(flag));
    EXPECT_FALSE(s.boolValue(flag));
    s.set(false, flag);
    EXPECT_TRUE(s.has(flag)) << "a stored false is still a value";
    EXPECT_FALSE(s.boolValue(flag));

    EXPECT_EQ(s.integer(count), 0);
    s.set(42, count);
    EXPECT_EQ(s.integer(count), 42);
    EXPECT_EQ(s.doubleValue(ratio), 0.0);
    s.set(0.25, ratio);
    EXPECT_DOUBLE_EQ(s.doubleValue(ratio), 0.25);
    EXPECT_FLOAT_EQ(s.floatValue(ratio), 0.25f);

    EXPECT_FALSE(s.string(name));
    s.set(std::optional<QString>("box"), name);
    EXPECT_EQ(s.string(name), "box");
    // Setting an empty optional is ignored, so a value can only be taken away with remove or
    // reset.
    s.set(std::optional<QString>(), name);
    EXPECT_EQ(s.string(name), "box") << "nothing does not remove the value";
    EXPECT_FALSE(s.data(name)) << "a string is not data";

    s.set(std::optional<QUrl>(QUrl("https://example.invalid/a")), link);
    EXPECT_EQ(s.url(link), QUrl("https://example.invalid/a"));

    s.set(std::optional<QVariant>(QStringList{"a", "b"}), list);
    EXPECT_EQ(s.stringArray(list), (QStringList{"a", "b"}));

    EXPECT_EQ(Setting::isLegacyMigrationComplete.rawValue, "isLegacyMigrationComplete");
    EXPECT_EQ(Setting::tintColor.rawValue, "tintColor");
    EXPECT_LT(Setting("a"), Setting("b"));
}

// An archive is JSON kept as bytes, so both a plain string and bytes that do not parse must read
// as nothing.
TEST(UserSettings, ArchivedObjectsAndRemoval)
{
    auto& s = UserSettings::shared();
    const Setting order("com.vestrel.kolvo.serverOrder"), text("text");
    s.setArchivableObject(QJsonArray{"/a.json", "/b.json"}, order);
    ASSERT_TRUE(s.archivedObject(order));
    EXPECT_EQ(s.archivedObject(order)->toArray(), (QJsonArray{"/a.json", "/b.json"}));

    s.set("not data", text);
    EXPECT_FALSE(s.archivedObject(text)) << "a string is not an archive";
    s.set(std::optional<QVariant>(QByteArray("{broken")), text);
    EXPECT_FALSE(s.archivedObject(text));

    s.remove(order);
    EXPECT_FALSE(s.has(order));

    s.reset();
    EXPECT_FALSE(s.has(text));
    s.reset(); // on an empty store: nothing happens
    EXPECT_FALSE(s.has(text));
}
