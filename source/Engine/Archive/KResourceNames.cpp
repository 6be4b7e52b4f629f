/*
 * Puts stored and requested archive names into one comparable form, and decides which entries a
 * folder lists and which are left out. Folding and comparing share foldChar, so an index keyed by
 * folded names and a direct comparison agree. KResourceLeavingEntries counts rejected names while
 * an archive is read, and report then logs one line for them.
 */
#include "Engine/Archive/KResourceNames.h"

#include "Engine/System/KDamagedFile.h"

namespace {

// Bytes outside A to Z pass unchanged whatever the locale, so multi-byte characters stay intact.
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
    // The length is tested before the byte is read, so a buffer filled to maxLength needs no NUL.
    for (size_t i = 0; i < maxLength && name[i]; ++i)
        result += name[i] == '\\' ? '/' : name[i];
    return result;
}

// With folder "data", "data/sub/" gives "sub/", while "data/sub/x" fails on its inner slash. rest
// points into name's own characters and is untouched on false.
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

bool resourceNameLeavesArchive(std::string_view name)
{
    if (name.empty())
        return false;
    if (name.front() == '/' || name.front() == '\\')
        return true;
    const char drive = foldChar(name.front());
    if (name.size() >= 2 && drive >= 'a' && drive <= 'z' && name[1] == ':')
        return true;
    size_t start = 0;
    // Runs one past the last character so that the closing part is tested too: "a/.." is caught at
    // 4, while "a..b" is a single part and passes.
    for (size_t at = 0; at <= name.size(); ++at) {
        if (at < name.size() && name[at] != '/' && name[at] != '\\')
            continue;
        if (name.substr(start, at - start) == "..")
            return true;
        start = at + 1;
    }
    return false;
}

bool KResourceLeavingEntries::leaves(std::string_view name)
{
    if (!resourceNameLeavesArchive(name))
        return false;
    // Every call with such a name counts, so ask once per entry.
    if (m_count++ == 0)
        m_first = name;
    return true;
}

void KResourceLeavingEntries::report(const std::string& archivePath) const
{
    if (m_count == 0)
        return;
    // A name from the archive is quoted as it is, cut where it would swamp
    // the line.
    std::string first = m_first.size() > 120 ? m_first.substr(0, 120) + "..." : m_first;
    if (m_count == 1)
        logDamagedFile(archivePath, "its entry '" + first + "' leaves the package; it is left out");
    else
        logDamagedFile(archivePath, "its entries '" + first + "' and " + std::to_string(m_count - 1) +
                                        " more leave the package; they are left out");
}
