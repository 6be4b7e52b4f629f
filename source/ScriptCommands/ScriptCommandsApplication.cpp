/*
 * Implements the script commands that act on the game as a whole: quitting and restarting, opening
 * links, changing and generating contents, and exporting pictures and music. Handlers that need
 * the engine or the content reach them through the context's host and return quietly when they are
 * absent. Quit and restart leave requests in flags and in the shared start scene name, while
 * content changes are passed on to the engine. Exports go to the player's folder, and the
 * wallpaper and soundtrack exports then call a script function with the path.
 */
#include "ScriptCommands/ScriptCommandsApplication.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "Content/HoContent.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

namespace {

using scriptargs::contentOf;
using scriptargs::nameAt;
using scriptargs::readAt;
using scriptargs::textAt;
using scriptargs::writeAt;

// Longest path the exports write (259 characters and the terminator).
constexpr size_t kExportPathSize = 260;

// Null when the script has no host or the host plays no content. The context itself must not be
// null.
HoEngine* coreOf(HoScriptContext* context)
{
    HoContent* content = contentOf(context);
    return content != nullptr ? content->core() : nullptr;
}

// A number at a position truncated toward zero; `fallback` for a missing
// value, another kind, or a number out of the integer range.
int truncatedAt(HoScriptContext* context, HoScriptCommand* command, int32_t position, int fallback)
{
    return truncateToInt(scriptargs::numberAt(context, command, position, static_cast<float>(fallback)), fallback);
}

// Opens a link with the desktop when it is one the game may open.
void openCheckedLink(const char* link, const char* key)
{
    char buffer[kExportPathSize];
    // Copied before the check, so the text that isWebLink tests is the very text that is opened,
    // even when a long link was cut to fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%s", link);
    if (!isWebLink(buffer)) {
        logMessage("Game: the link of \"%s\" is not an http, https or mailto link, not opened", key);
        return;
    }
    shellOpen(buffer);
}

// Calls a function of the context with one text argument, when the context
// has a function of that name.
void callWithText(HoScriptContext* context, const char* function, const std::string& text)
{
    HoScriptFunction* target = context->getFunction(function);
    // The callback is optional: a script that does not define it, or has it without a body, gets
    // no call and no error.
    if (target == nullptr || target->body == nullptr)
        return;
    // The script may keep the argument: it gets a text that lives on.
    EValue argument = EValue::makeText(gameStringTable().internString(text.c_str()));
    target->callWithArgument(&argument);
}

// Copies a file of the file system, replacing the target. False on failure.
bool copyReplacing(const std::string& from, const std::string& to)
{
    std::error_code error;
    // With the error_code argument, a missing source or a target that cannot be written comes back
    // as false instead of as an exception.
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error) && !error;
}

void logLine(const char* text)
{
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    logMessage("%s", text);
}

} // namespace

// ---- the game ----

void cmdQuit(HoScriptContext* context, HoScriptCommand*)
{
    HoEngine* core = coreOf(context);
    if (core == nullptr)
        return;
    // Quit and restart both request an exit and differ in the restart flag. Clearing the flag and
    // the start scene name here undoes a restart requested earlier.
    core->setExitRequested(true);
    core->setRestartRequested(false);
    startSceneName.clear();
}

void cmdRestart(HoScriptContext* context, HoScriptCommand* command)
{
    HoEngine* core = coreOf(context);
    if (core == nullptr)
        return;
    core->setExitRequested(true);
    core->setRestartRequested(true);
    // The parameter may be a scene or a text with the scene's name. Anything else, or a scene
    // without a name, leaves the start scene name empty.
    auto* scene = scriptargs::objectAt<HoScene>(context, command, 0, vtScene);
    const char* name = scene != nullptr ? scene->name : textAt(context, command, 0);
    startSceneName = name != nullptr ? name : "";
}

void cmdOpenLink(HoScriptContext* context, HoScriptCommand* command)
{
    HoEngine* core = coreOf(context);
    HoConfiguration* links = core != nullptr ? core->getLinksConfig() : nullptr;
    if (links == nullptr)
        return;
    const char* key = textAt(context, command, 0);
    // A key the string table does not know cannot be searched for, so it takes the same way as a
    // key without an entry: the maker's page below.
    const char* interned = key != nullptr ? gameStringTable().findInterned(key) : nullptr;
    HoConfigurationValue* entry = interned != nullptr ? links->findValue(interned) : nullptr;
    if (entry != nullptr && entry->getText() != nullptr) {
        // An entry that is found settles the command, even when openCheckedLink refuses its link;
        // the maker's page is only for keys without a link text.
        openCheckedLink(entry->getText(), key);
        return;
    }
    logMessage("Game: no link for \"%s\", opening the maker's page", key != nullptr ? key : "");
    const char* maker = links->getString(core->internString("maker_page"), nullptr);
    if (maker == nullptr) {
        logMessage("Game: links.cfg names no maker_page, nothing opened");
        return;
    }
    openCheckedLink(maker, "maker_page");
}

void cmdSurvey(HoScriptContext*, HoScriptCommand*)
{
    openSurveyLink();
}

// ---- contents ----

void cmdChangeContent(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    HoEngine* core = coreOf(context);
    if (content == nullptr || core == nullptr)
        return;
    const char* name = textAt(context, command, 0);
    // Passed on before the name is looked up anywhere, and with null when the parameter is no
    // text.
    content->requestContentChange(name != nullptr ? core->internString(name) : nullptr);
    if (name == nullptr)
        return;
    name = core->internString(name);
    HoContent* current = core->getCurrentContent();
    // Both names are compared as pointers, which is why the name was interned first.
    if (current != nullptr && current->name() == name) {
        // No load is started in this case, so the signal is armed by hand; a script waiting for it
        // would otherwise get nothing from this command.
        if (HoScriptSignal* signal = context->getSignal("content_loaded"))
            signal->fireNext = true;
        reportCommandError(context, "Warning: You are changing to content you already are in.");
        return;
    }
    // Generated contents are as good a target as the listed ones, so a name is unknown only when
    // both lists lack it.
    if (core->contentList().findByName(name) != nullptr || core->generatedContents().findByName(name) != nullptr) {
        core->startContentLoad(name);
        return;
    }
    reportCommandError(context, "The requested content \"%s\" does not exist!", name);
}

void cmdGenerateContent(HoScriptContext* context, HoScriptCommand* command)
{
    HoEngine* core = coreOf(context);
    if (core == nullptr)
        return;
    const char* name = textAt(context, command, 0);
    const char* originalName = textAt(context, command, 1);
    EValue* scenes = readAt(context, command, 2);
    // Only a missing scenes value ends the command here. A value that is no array passes, yields
    // no scene names and is reported at the end.
    if (name == nullptr || originalName == nullptr || scenes == nullptr)
        return;
    name = core->internString(name);
    originalName = core->internString(originalName);
    EContentInfo* original = core->contentList().findByName(originalName);
    if (original == nullptr) {
        reportCommandError(context, "The requested original content \"%s\" does not exist!", originalName);
        return;
    }

    ENamedArray<EGeneratedContentInfo*>& generated = core->generatedContents();
    EGeneratedContentInfo* entry = generated.findByName(name);
    // Holds a new entry until it has proved to have a scene, so a failed command leaves nothing in
    // the list and frees the entry by itself. An entry already in the list is refilled in place
    // and "made" stays null.
    std::unique_ptr<EGeneratedContentInfo> made;
    if (entry == nullptr) {
        made = std::make_unique<EGeneratedContentInfo>();
        entry = made.get();
    }
    // A reused entry still has the scenes of the previous command, which would otherwise stay in
    // front of the new ones.
    entry->sceneNames.clear();
    entry->name = name;
    entry->originalName = originalName;
    entry->path = original->path;
    if (EValueArray* array = scenes->asArray()) {
        // Values that are null, no text or empty are passed over without a report: an array of
        // "hall", 5 and "" yields the one scene "hall".
        for (EValue* value : *array)
            if (value != nullptr && value->isText() && value->payload.text != nullptr && value->payload.text[0] != '\0')
                entry->sceneNames.append(core->internString(value->payload.text));
    }
    if (entry->sceneNames.count() > 0) {
        // The list holds plain pointers, so release gives the entry up here; otherwise it would be
        // deleted at the end of the function while still listed.
        if (made != nullptr)
            generated.append(made.release());
        return;
    }
    reportCommandError(context, "Minimum one scene must exist!");
    // A null "made" means the entry came from the list. It is taken out before it is deleted, so
    // the list does not keep a pointer to freed memory.
    if (made == nullptr) {
        // An entry without scenes describes nothing that can be played.
        generated.removeAt(generated.indexOf(entry));
        delete entry;
    }
}

void cmdPushContent(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    HoEngine* core = coreOf(context);
    if (content == nullptr || core == nullptr)
        return;
    // One pushed content at a time: a second push is refused before it touches the music or the
    // engine.
    if (core->getPushedContent() != nullptr) {
        reportCommandError(context, "Pushed content exist!");
        return;
    }
    if (HoContent* current = core->getCurrentContent())
        if (current->music != nullptr)
            current->music->stop();
    const char* name = nameAt(context, command, 0);
    // nameAt gives null for an empty text as well as for a value of another kind, so both are
    // reported as an empty name.
    if (name == nullptr) {
        reportCommandError(context, "Content name is empty");
        return;
    }
    core->pushContent(name);
}

void cmdPopContent(HoScriptContext* context, HoScriptCommand*)
{
    HoEngine* core = coreOf(context);
    if (core == nullptr)
        return;
    HoContent* pushed = core->getPushedContent();
    if (pushed == nullptr) {
        reportCommandError(context, "Pushed content is not exist!");
        return;
    }
    // Going back is a content load like the one in cmdChangeContent, started with the name of the
    // pushed content.
    core->startContentLoad(pushed->name());
}

// ---- exports ----

const char* wallpaperSizeName(int index)
{
    static const char* const kNames[6] = {"800x600", "1024x768", "1280x800", "1280x960", "1366x768", "1920x1080"};
    // Sizes are counted from 1: 1 is 800x600 and 6 is 1920x1080, while 0 and 7 give null.
    return index >= 1 && index <= 6 ? kNames[index - 1] : nullptr;
}

std::string playerFolder()
{
    HoEngine* core = HoEngine::current();
    HoGameShell* game = core != nullptr ? core->getGame() : nullptr;
    // The empty text tells the export commands that there is no folder to write to, and they stop.
    if (game == nullptr)
        return {};
    std::string documents = getDocumentsFolder();
    std::string folder = documents + "/" + game->getSafeGameName() + "CE";
    std::error_code ignored;
    // A failure does not show in the result: the path is returned all the same, and the later
    // writes into it fail instead.
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

void cmdScreenshoot(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    if (content == nullptr)
        return;
    const int width = static_cast<int>(screenMetrics.screenWidth + screenMetrics.offsetX);
    const int height = static_cast<int>(screenMetrics.screenHeight);
    if (width <= 0 || height <= 0)
        return;
    ImageBuffer picture;
    // The casts make the product a size_t instead of an int, and the empty parentheses start every
    // pixel at 0.
    picture.adoptPixels(new uint32_t[static_cast<size_t>(width) * static_cast<size_t>(height)](), width, height, true,
                        true);

    // The back buffer holds this frame's picture once the content has drawn.
    content->render();
    std::unique_ptr<KGraphic> surface(createGraphic());
    if (surface == nullptr || !surface->readBackBufferRect(0, 0, width, height, picture.pixels))
        return;
    uint8_t* encoded = nullptr;
    size_t size = 0;
    if (!picture.encode(encoded, size, kImageTypePng))
        return;
    // Owns the encoded bytes from here on, so they are freed on the early return below as well as
    // after writing.
    std::unique_ptr<uint8_t[]> bytes(encoded);

    const std::string folder = playerFolder();
    if (folder.empty())
        return;
    char path[kExportPathSize];
    EValue* flag = readAt(context, command, 0);
    // With a non-zero number the file is named after the content and the scene, for example
    // "house_hall_5000.png" at 5000 milliseconds; otherwise it is "screenshoot_5000.png". The time
    // keeps shots from different moments apart. Missing names are printed as empty texts, since %s
    // must not be given null.
    if (flag != nullptr && flag->isNumber() && flag->payload.number != 0.0f) {
        HoScene* active = content->getActiveScene();
        std::snprintf(path, sizeof path, "%s/%s_%s_%d.png", folder.c_str(), content->name() ? content->name() : "",
                      active != nullptr && active->name != nullptr ? active->name : "", getMilliseconds());
    } else {
        std::snprintf(path, sizeof path, "%s/screenshoot_%d.png", folder.c_str(), getMilliseconds());
    }
    // When the file cannot be opened, the picture is dropped without a report.
    if (std::FILE* file = openFileUtf8(path, "wb")) {
        std::fwrite(bytes.get(), 1, size, file);
        std::fclose(file);
    }
}

void cmdSaveWallpapers(HoScriptContext* context, HoScriptCommand* command)
{
    const char* base = textAt(context, command, 0);
    const int number = truncatedAt(context, command, 1, 0);
    const int size = truncatedAt(context, command, 2, 0);
    // A missing or non-numeric parameter arrives as 0, and so does 0.9 after truncation, so 0
    // counts as not given and ends the command without a log line.
    if (number == 0 || size == 0)
        return;
    const char* sizeName = wallpaperSizeName(size);
    if (sizeName == nullptr) {
        logMessage("Game: wallpaper size %d is not one of 1 to 6, nothing saved", size);
        return;
    }
    const std::string folder = playerFolder();
    if (folder.empty())
        return;
    // The 0 before the number is fixed, not padding: base "forest", number 2 and size 6 give
    // "forest_wallpaper02_1920x1080.jpg", and number 12 would give "wallpaper012". Source and
    // target share this name.
    const std::string fileName = std::string(base != nullptr ? base : "") + "_wallpaper0" + std::to_string(number) +
                                 "_" + sizeName + ".jpg";
    const std::string source = "CE/wallpapers/" + fileName;
    char sourcePath[kExportPathSize];
    resolveDataPath(source.c_str(), sourcePath, sizeof sourcePath);
    const std::string target = folder + "/" + fileName;
    // The script is told only after a successful copy and gets the full path of the new file. A
    // failed copy is silent.
    if (copyReplacing(sourcePath, target))
        callWithText(context, "on_wallpaper_saved", target);
}

void cmdSaveSoundtrack(HoScriptContext* context, HoScriptCommand*)
{
    const std::string folder = playerFolder();
    if (folder.empty())
        return;
    const std::string target = folder + "/soundtrack";
    std::error_code ignored;
    std::filesystem::create_directories(target, ignored);

    char sourceFolder[kExportPathSize];
    resolveDataPath("CE/soundtrack", sourceFolder, sizeof sourceFolder);
    // The callback below captures nothing and gets its data through one untyped pointer, so both
    // folders travel together in this struct. It lives on the stack and is valid only until this
    // function returns.
    struct Copy {
        std::string from;
        std::string to;
    } copy{sourceFolder, target};
    enumerateFolder(
        sourceFolder,
        [](const char* name, bool isFolder, void* data) {
            auto* paths = static_cast<Copy*>(data);
            // Entries that are folders are left out, so only files directly in the soundtrack
            // folder are copied. A copy that fails does not change the value returned.
            if (!isFolder)
                copyReplacing(paths->from + "/" + name, paths->to + "/" + name);
            return true;
        },
        &copy);
    // Unlike the wallpaper command, this call does not depend on how the copies went, and it
    // passes the folder, not a file.
    callWithText(context, "on_soundtrack_saved", target);
}

// ---- publisher stubs ----

void cmdWpxRate(HoScriptContext*, HoScriptCommand*)
{
    logLine("WPX rate game");
}

void cmdWpxTellFriend(HoScriptContext*, HoScriptCommand*)
{
    logLine("WPX Tell a friend");
}

void cmdIosNetworkState(HoScriptContext* context, HoScriptCommand* command)
{
    // Stores a fixed 1 without asking the system about its network. A parameter that cannot be
    // stored into is skipped.
    if (EValue* target = writeAt(context, command, 0))
        target->setNumber(1.0f);
}

void registerApplicationCommandHandlers()
{
    // These texts are the command names as scripts write them, so changing one, even the spelling
    // of "screenshoot", cuts off the scripts that use it.
    setCommandHandler("quit", &cmdQuit);
    setCommandHandler("restart", &cmdRestart);
    setCommandHandler("open_link", &cmdOpenLink);
    setCommandHandler("survey", &cmdSurvey);
    setCommandHandler("change_content", &cmdChangeContent);
    setCommandHandler("generate_content", &cmdGenerateContent);
    setCommandHandler("push_content", &cmdPushContent);
    setCommandHandler("pop_content", &cmdPopContent);
    setCommandHandler("screenshoot", &cmdScreenshoot);
    setCommandHandler("save_wallpapers", &cmdSaveWallpapers);
    setCommandHandler("save_soundtrack", &cmdSaveSoundtrack);
    setCommandHandler("wpx_rate", &cmdWpxRate);
    setCommandHandler("wpx_tell_friend", &cmdWpxTellFriend);
    setCommandHandler("ios_network_state", &cmdIosNetworkState);
}
