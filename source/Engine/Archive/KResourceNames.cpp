#include "Engine/Archive/KResourceNames.h"

namespace {

char foldChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string foldResourceName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = foldChar(c);
    return folded;
}

bool resourceNamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldChar(a[i]) != foldChar(b[i]))
            return false;
    }
    return true;
}

std::string requestedResourceName(const char* name, size_t maxLength)
{
    std::string result;
    if (!name)
        return result;
    for (size_t i = 0; i < maxLength && name[i]; ++i)
        result += name[i] == '\\' ? '/' : name[i];
    return result;
}

bool resourceListedName(std::string_view folder, std::string_view name, std::string_view* rest)
{
    if (name.size() < folder.size() || !resourceNamesEqual(name.substr(0, folder.size()), folder))
        return false;
    std::string_view tail = name.substr(folder.size());
    if (!folder.empty() && folder.back() != '/' && (tail.empty() || tail.front() != '/'))
        return false;
    while (!tail.empty() && tail.front() == '/')
        tail.remove_prefix(1);
    if (tail.empty())
        return false;
    size_t slash = tail.find('/');
    if (slash != std::string_view::npos && slash != tail.size() - 1)
        return false;
    *rest = tail;
    return true;
}
