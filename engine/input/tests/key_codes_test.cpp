// The physical key-code table against the key-name table: every key the
// model can name is reachable from some physical key.
#include "platform/key_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "keyboard/key_names.h"

namespace {

TEST(KeyCodes, EveryNamedKeyHasAPhysicalKey) {
    tarmin::KeyNameTable names;
    tarmin::BuildKeyNameTable(names);
    std::set<int> mapped;
    for (const platform::PhysicalKey& key : platform::PhysicalKeys()) mapped.insert(key.virtualKey);
    int named = 0;
    for (int vk = 0; vk < 256; ++vk) {
        if (std::strcmp(names[vk], tarmin::kUnnamedKey) == 0) continue;
        ++named;
        EXPECT_TRUE(mapped.count(vk)) << names[vk] << " (0x" << std::hex << vk << ")";
    }
    EXPECT_EQ(named, 107);
}

TEST(KeyCodes, ModifiersAreLeftOrRightNeverGeneric) {
    std::map<int, int> keysOf;  // virtual-key code -> physical keys giving it
    for (const platform::PhysicalKey& key : platform::PhysicalKeys()) ++keysOf[key.virtualKey];
    for (int generic : {0x10, 0x11, 0x12}) EXPECT_EQ(keysOf.count(generic), 0u) << generic;
    for (int sided = 0xA0; sided <= 0xA5; ++sided) EXPECT_EQ(keysOf[sided], 1) << sided;
    const platform::PhysicalKey* leftCtrl = platform::FindPhysicalKey(29 + 8);
    const platform::PhysicalKey* rightCtrl = platform::FindPhysicalKey(97 + 8);
    ASSERT_TRUE(leftCtrl && rightCtrl);
    EXPECT_EQ(leftCtrl->virtualKey, 0xA2);
    EXPECT_EQ(rightCtrl->virtualKey, 0xA3);
    // The two share a scan code and differ in the extended flag.
    EXPECT_EQ(leftCtrl->scanCode, rightCtrl->scanCode);
    EXPECT_FALSE(leftCtrl->extended);
    EXPECT_TRUE(rightCtrl->extended);
}

TEST(KeyCodes, EachKeyHasItsOwnCodes) {
    std::set<int> linuxCodes;
    std::set<std::pair<int, bool>> scanCodes;
    for (const platform::PhysicalKey& key : platform::PhysicalKeys()) {
        EXPECT_TRUE(linuxCodes.insert(key.linuxCode).second) << key.name;
        EXPECT_TRUE(scanCodes.insert({key.scanCode, key.extended}).second) << key.name;
        EXPECT_NE(key.virtualKey, 0) << key.name;
        EXPECT_NE(key.virtualKey, 0xFF) << key.name;
        EXPECT_EQ(platform::FindPhysicalKey(key.linuxCode + platform::kEvdevKeycodeOffset), &key);
    }
    for (uint32_t keycode : {0u, 7u, 255u, 256u, 100000u}) {
        EXPECT_EQ(platform::FindPhysicalKey(keycode), nullptr) << keycode;
    }
}

}  // namespace
