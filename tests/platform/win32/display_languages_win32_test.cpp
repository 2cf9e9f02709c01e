#include "platform/display_languages.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/languages.h"

namespace orlato {
namespace {

constexpr const wchar_t* k_profile_key = L"Control Panel\\International\\User Profile";
constexpr const wchar_t* k_languages_value = L"Languages";

// Replaces the user's "Languages" value for one test and restores it after:
// the old value with its type when there was one, otherwise the value (and
// the key, if the test created it) is deleted again.
class LanguagesValue : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, k_profile_key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  &m_key, &disposition),
                  ERROR_SUCCESS);
        m_created_key = disposition == REG_CREATED_NEW_KEY;
        DWORD size = 0;
        if (RegQueryValueExW(m_key, k_languages_value, nullptr, &m_saved_type, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<BYTE> data(size);
            if (RegQueryValueExW(m_key, k_languages_value, nullptr, &m_saved_type, data.data(), &size) ==
                ERROR_SUCCESS) {
                data.resize(size);
                m_saved = std::move(data);
            }
        }
    }

    void TearDown() override {
        if (m_key == nullptr) return;
        if (m_saved) {
            RegSetValueExW(m_key, k_languages_value, 0, m_saved_type, m_saved->data(),
                           static_cast<DWORD>(m_saved->size()));
        } else {
            RegDeleteValueW(m_key, k_languages_value);
        }
        RegCloseKey(m_key);
        if (m_created_key) RegDeleteKeyW(HKEY_CURRENT_USER, k_profile_key);
    }

    void write(DWORD type, const std::wstring& data) {
        ASSERT_EQ(RegSetValueExW(m_key, k_languages_value, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    void remove() { RegDeleteValueW(m_key, k_languages_value); }

private:
    HKEY m_key = nullptr;
    bool m_created_key = false;
    DWORD m_saved_type = REG_NONE;
    std::optional<std::vector<BYTE>> m_saved;
};

// A multi-string from its strings: each terminated, and the list closed by an empty one.
std::wstring multi_string(const std::vector<std::wstring>& strings) {
    std::wstring data;
    for (const auto& s : strings) {
        data += s;
        data.push_back(L'\0');
    }
    data.push_back(L'\0');
    return data;
}

TEST_F(LanguagesValue, ReadsTheMultiStringAsWritten) {
    const struct {
        const char* name;
        std::wstring data;
        std::vector<std::string> expected;
    } cases[] = {
        {"two tags", multi_string({L"en-US", L"de-DE"}), {"en-US", "de-DE"}},
        {"raw, not yet filtered", multi_string({L"en-US", L"EN-us", L"qps-ploc "}), {"en-US", "EN-us", "qps-ploc "}},
        {"non-ASCII comes as UTF-8", multi_string({L"de-D\u00C9", L"\u4E2D"}), {"de-D\xC3\x89", "\xE4\xB8\xAD"}},
        {"empty list", multi_string({}), {}},
        {"last terminator missing", std::wstring(L"fr-FR\0it-IT", 11), {"fr-FR", "it-IT"}},
    };
    for (const auto& c : cases) {
        write(REG_MULTI_SZ, c.data);
        EXPECT_EQ(read_display_languages(), c.expected) << c.name;
    }
}

TEST_F(LanguagesValue, FailedReadsGiveAnEmptyList) {
    remove();
    EXPECT_TRUE(read_display_languages().empty()) << "missing value";

    write(REG_SZ, std::wstring(L"en-US", 6));
    EXPECT_TRUE(read_display_languages().empty()) << "wrong type";

    // 1,100 tags of five characters and a terminator need 13,202 bytes, more
    // than the 2,048-byte buffer holds.
    write(REG_MULTI_SZ, multi_string(std::vector<std::wstring>(1100, L"en-US")));
    EXPECT_TRUE(read_display_languages().empty()) << "longer than the buffer";
}

TEST_F(LanguagesValue, SystemLanguagesAreFilteredAndKept) {
    write(REG_MULTI_SZ, multi_string({L"en-US", L"EN-us", L"de-DE", L"qps-ploc "}));
    // This is the only test that asks for the cached list, so its first read
    // sees the value written here.
    const std::vector<std::string>& first = system_languages();
    EXPECT_EQ(first, (std::vector<std::string>{"en-US", "de-DE", "qps-ploc"}));
    const std::vector<std::string> copy = first;
    write(REG_MULTI_SZ, multi_string({L"ja-JP"}));
    EXPECT_EQ(&system_languages(), &first);
    EXPECT_EQ(system_languages(), copy);
}

}  // namespace
}  // namespace orlato
