#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Framework/EObject.h"

// One notification: a name, an integer (0 when posted by name) and an
// optional map of extra values, which the notification owns (none when posted
// by name).
class ENotification : public EObject {
public:
    using ExtraValues = std::map<std::string, std::string>;

    explicit ENotification(std::string name, int32_t key = 0)
        : m_name(std::move(name)), m_key(key)
    {
    }

    const std::string& name() const { return m_name; }
    int32_t key() const { return m_key; }

    // Null unless extra values were given.
    const ExtraValues* extraValues() const { return m_extraValues.get(); }
    void setExtraValues(std::unique_ptr<ExtraValues> values) { m_extraValues = std::move(values); }

private:
    std::string m_name;
    int32_t m_key;
    std::unique_ptr<ExtraValues> m_extraValues;
};
