#include "Framework/HoConfiguration.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/System/KLog.h"
#include "Engine/System/KStateFile.h"
#include "Engine/System/KSystem.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoStringTable.h"
#include "Framework/ParseDecimal.h"
#include "Framework/TextLineReader.h"

namespace {

// The list's growth step outside readText (values added one by one).
constexpr int32_t kValuesGrowStep = 10;

} // namespace

std::recursive_mutex& configurationLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void HoConfigurationValue::setText(const char* text)
{
    if (text == nullptr)
        text = "";
    size_t length = std::strlen(text);
    if (length < size_t(kInlineSize)) {
        std::memcpy(m_inlineText, text, length + 1);
        m_longText = nullptr;
    } else {
        m_inlineText[0] = 0;
        m_longText = text;
    }
    m_number = parseDecimalFloat(text);
    m_integer = parseDecimalInt(text);
}

void HoConfiguration::clearValues()
{
    // The values stay in the pool: pointers handed out earlier stay valid.
    m_values.clear();
}

void HoConfiguration::load()
{
    std::lock_guard<std::recursive_mutex> hold(configurationLock());
    clearValues();
    FileBuffer file;
    if (!file.readFile(path(), kHoConfigurationMaxFileSize)) {
        if (file.tooLarge)
            logMessage("Configuration: %s is larger than the %u bytes a configuration file may have; it is not read",
                       path() != nullptr ? path() : "", unsigned(kHoConfigurationMaxFileSize));
        return;
    }
    // Every key=value file of the game is read here: one that holds binary
    // bytes is named in the log, and read as the text it is taken for.
    reportBinaryText(file, path());
    readText(file.data);
}

void HoConfiguration::unload()
{
    std::lock_guard<std::recursive_mutex> hold(configurationLock());
    clearValues();
}

void HoConfiguration::readText(const char* text)
{
    std::lock_guard<std::recursive_mutex> hold(configurationLock());
    clearValues();
    if (text == nullptr)
        return;

    // Only the very first character decides: a line that begins with a space
    // is a value line.
    auto isValueLine = [](const char* line) { return line[0] != 0 && line[0] != ';'; };

    // The lines are counted first, so the values take one block of the pool
    // and the list one allocation: growing both line by line costs time in
    // the square of the file's length.
    TextLineReader reader;
    reader.setText(text);
    int32_t count = 0;
    while (reader.readLine())
        if (isValueLine(reader.line()))
            ++count;
    if (count == 0)
        return;
    HoConfigurationValue* slots = m_valuePool.allocateArray(count);
    m_values.setGrowStep(count);
    m_values.appendSlot(count - 1);
    m_values.setGrowStep(kValuesGrowStep);

    HoStringTable& names = gameStringTable();
    reader.setText(text);
    std::string key;
    int32_t index = 0;
    while (reader.readLine() && index < count) {
        const char* line = reader.line();
        if (!isValueLine(line))
            continue;

        const char* equals = std::strchr(line, '=');
        const char* valueText = line;
        if (equals != nullptr) {
            key.assign(line, size_t(equals - line));
            valueText = equals + 1;
        } else {
            key.clear();
        }

        HoConfigurationValue* value = &slots[index];
        *value = HoConfigurationValue();
        value->m_key = names.internString(key.c_str());
        if (std::strlen(valueText) < size_t(HoConfigurationValue::kInlineSize))
            value->setText(valueText);
        else
            value->setText(names.storeString(valueText));
        m_values[index++] = value;
    }
}

HoConfigurationValue* HoConfiguration::findValue(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(key);
    if (entry == nullptr)
        return nullptr;
    return m_values.findByName(entry->text);
}

const char* HoConfiguration::getString(const char* key, const char* defaultText) const
{
    HoConfigurationValue* value = findValue(key);
    return value != nullptr ? value->getText() : defaultText;
}

float HoConfiguration::getNumber(const char* key, float defaultValue) const
{
    HoConfigurationValue* value = findValue(key);
    return value != nullptr ? value->number() : defaultValue;
}

int32_t HoConfiguration::getInteger(const char* key, int32_t defaultValue) const
{
    HoConfigurationValue* value = findValue(key);
    return value != nullptr ? value->integer() : defaultValue;
}

HoConfigurationValue* HoConfiguration::addValue(const char* key)
{
    std::lock_guard<std::recursive_mutex> hold(configurationLock());
    HoConfigurationValue* value = m_valuePool.allocate();
    *value = HoConfigurationValue();
    value->m_key = gameStringTable().internString(key != nullptr ? key : "");
    m_values.append(value);
    return value;
}

bool HoConfiguration::save()
{
    std::lock_guard<std::recursive_mutex> hold(configurationLock());
    char resolved[kSharedPathSize];
    std::string target = resolveDataPath(path() != nullptr ? path() : "", resolved, sizeof resolved);
    // Written beside the old file and moved over it once complete and
    // synced, so that a failed write never loses the file that was there;
    // through the save files' door, so nothing that stands at the
    // temporary's name (a link) is written through.
    std::string text;
    for (HoConfigurationValue* value : m_values) {
        const char* key = value->key();
        if (key != nullptr && key[0] != 0)
            text.append(key).append("=");
        text.append(value->getText()).append("\n");
    }
    return writeStateFile(target, text, "Configuration", "the configuration");
}
