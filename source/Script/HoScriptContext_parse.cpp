/*
 * Turns script text into command lists, and binds the words in them to values and game objects as
 * a separate step. Script files go through loadScriptFile and parseScriptText to parseBlock, which
 * makes commands whose parameters hold interned words; nested blocks recurse, and an include is
 * read on the spot into the list being filled. parseReference takes a word apart from its right
 * end into property, indexing and scene object records and leaves the plain words to
 * parseParameter, which picks the kind by sign or letter. The arrays of open include folders and
 * files are shared state and grow and shrink together around a file.
 */
#include <cstring>
#include <strings.h>
#include <string>

#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextTokenStream.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSceneModel.h"

namespace {

// Compares the whole token, so "{" matches but "{x" does not; a null token, which marks a line
// end, matches nothing.
bool isWord(const char* token, const char* word)
{
    return token != nullptr && std::strcmp(token, word) == 0;
}

// Skips the rest of the current line.
void skipLine(TextTokenStream& stream)
{
    // A null token is the end of the line, while a false nextToken is the end of the text. Either
    // one ends the loop, and the callers meet the end of the text again at their own next read.
    while (stream.nextToken() && stream.token() != nullptr) {
    }
}

} // namespace

bool looksLikeNumber(const char* word)
{
    if (word == nullptr)
        return false;
    // The digit must come first: "3f" counts as a number, ".5" does not.
    if (word[0] >= '0' && word[0] <= '9')
        return true;
    // For a lone "-", word[1] is the terminator and fails the range test, so nothing past the end
    // is read.
    return word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

// Works in one pass, gathering digits, sign and scale apart and multiplying them at the end, so a
// suffix applies to the whole number. "-2.5f" gathers 2, then 2.5, with sign -1 and scale 0.1, and
// gives -0.25; "50t" gives 0.5. Characters without a meaning here are passed over.
float parseScriptNumber(const char* word)
{
    float value = 0.0f;
    float sign = 1.0f;
    float scale = 1.0f;
    float fraction = 0.0f; // 0: integer digits; else the weight of the next digit
    for (const char* c = word; *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') {
            if (fraction == 0.0f) {
                value = value * 10.0f + static_cast<float>(*c - '0');
            } else {
                value += static_cast<float>(*c - '0') * fraction;
                fraction *= 0.1f;
            }
        } else if (*c == '.') {
            // A second "." changes nothing, because the weight of the next digit is already set.
            if (fraction == 0.0f)
                fraction = 0.1f;
        } else if (*c == '-') {
            sign = -sign;
        } else if (*c == 'f') {
            scale *= 0.1f;
        } else if (*c == 't') {
            scale *= 0.01f;
        }
    }
    return value * sign * scale;
}

// --- Files -------------------------------------------------------------------

void HoScriptContext::loadScripts()
{
    // Without a scene or a scene model there are no kinds, folder or name to choose files by, so
    // the root list stays as it is.
    HoScriptSceneModel* scenes = scriptSceneModel();
    if (m_scene == nullptr || scenes == nullptr)
        return;
    const HoScriptSceneKinds kinds = scenes->kinds(m_scene);
    HoScriptBlock* root = &m_rootList;
    // The order matters, since the files append to the same root list: the shared opening, the
    // files for the scene's kinds, the scene's own script, then the shared ending. The results are
    // not looked at, so a file that cannot be read does not stop the later ones.
    loadScriptFile("data/scripts/common_pre.script", root, "common_pre");
    if (kinds.gameplay)
        loadScriptFile("data/scripts/common_gameplay.script", root, "common_gameplay");
    if (kinds.zoomZone)
        loadScriptFile("data/scripts/common_zz.script", root, "common_zz");
    if (kinds.miniGame)
        loadScriptFile("data/scripts/common_mg.script", root, "common_mg");
    // A scene of this kind gets exactly one of two files, depending on whether it is a zoom zone
    // as well.
    if (kinds.ho) {
        if (kinds.zoomZone)
            loadScriptFile("data/scripts/common_mho.script", root, "common_mho");
        else
            loadScriptFile("data/scripts/common_ho.script", root, "common_ho");
    }
    if (kinds.iho)
        loadScriptFile("data/scripts/common_iho.script", root, "common_iho");
    if (kinds.kho)
        loadScriptFile("data/scripts/common_kho.script", root, "common_kho");
    if (kinds.dia)
        loadScriptFile("data/scripts/common_dia.script", root, "common_dia");
    // The scene's own file is named after the scene inside its folder: folder "a/b" and name "c"
    // give "a/b/c.script".
    std::string own = scenes->folder(m_scene) + "/" + sceneNameOf(m_scene) + ".script";
    loadScriptFile(own.c_str(), root, scenes->name(m_scene));
    loadScriptFile("data/scripts/common_post.script", root, "common_post");
}

// False means a null path or an unreadable file. The two guards return true although nothing is
// parsed, so carryOutInclude does not log such a file as unreadable.
bool HoScriptContext::loadScriptFile(const char* path, HoScriptBlock* target, const char* scriptName)
{
    if (path == nullptr)
        return false;
    // Include cycles and runaway nesting are refused by the include itself
    // with a report; this is the last guard for direct callers.
    if (m_includeFiles.count() >= kScriptMaxIncludeDepth)
        return true;
    // The comparison ignores case, so two spellings of one path count as the same open file.
    for (const char* open : m_includeFiles)
        if (strcasecmp(open, path) == 0)
            return true;
    FileBuffer file;
    if (!file.readFile(path))
        return false;
    // The folder is what carryOutInclude puts before include names that have an extension.
    // "data/scripts/a.script" gives "data/scripts"; a path without a slash gives an empty folder.
    std::string folder(path);
    size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    // Both entries must be in place before parsing starts, because includes met in the text look
    // at them.
    m_includeFolders.append(internName(folder.c_str()));
    m_includeFiles.append(internName(path));
    parseScriptText(file.data, target, scriptName, false);
    // Undoes the two appends above. parseScriptText returns here after script errors too, so the
    // arrays match the files still open. A new early return between the appends and this point
    // would leave the file marked as open.
    m_includeFiles.removeAt(m_includeFiles.count() - 1);
    m_includeFolders.removeAt(m_includeFolders.count() - 1);
    return true;
}

// Runs while the including block is still being parsed, so the included statements land in
// `target` between those before the include and those after it.
void HoScriptContext::carryOutInclude(HoScriptCommand* command, HoScriptBlock* target, const char* scriptName,
                                      int32_t line)
{
    EValue* word = command->parameter(0);
    // An include without a usable word is dropped without a report. Its parameter is still the
    // plain word from the parser, since binding has not taken place yet.
    if (word == nullptr || (word->type != vtName && word->type != vtText) || word->payload.text == nullptr)
        return;
    const char* name = word->payload.text;
    std::string path;
    // A name with a slash is taken from "data/", so "levels/a.script" gives
    // "data/levels/a.script". A name with a dot is looked for beside the including file. A bare
    // name such as "util" gives "data/scripts/util.script". Text that comes from no file has no
    // folder, so its slashless names go to "data/scripts/" as well.
    if (std::strchr(name, '/') != nullptr)
        path = std::string("data/") + name;
    else if (m_includeFolders.count() == 0)
        path = std::string("data/scripts/") + name + ".script";
    else if (std::strchr(name, '.') != nullptr)
        path = std::string(m_includeFolders[m_includeFolders.count() - 1]) + "/" + name;
    else
        path = std::string("data/scripts/") + name + ".script";
    // Both refusals are made here rather than left to loadScriptFile, because the including script
    // and line are known here and can go into the report.
    for (const char* open : m_includeFiles) {
        if (strcasecmp(open, path.c_str()) == 0) {
            std::string message = "Include of a file that is already being read - " + path;
            reportError(message.c_str(), scriptName != nullptr ? scriptName : "<console>", line);
            return;
        }
    }
    // The count includes the outermost file: with 16 files open, the next include is refused.
    if (m_includeFiles.count() >= kScriptMaxIncludeDepth) {
        std::string message = "Includes nested deeper than " + std::to_string(kScriptMaxIncludeDepth) + " - " + path;
        reportError(message.c_str(), scriptName != nullptr ? scriptName : "<console>", line);
        return;
    }
    if (!loadScriptFile(path.c_str(), target, internName(name)))
        logMessage("Script: cannot read the include '%s' (script %s, line %d)", path.c_str(),
                   scriptName != nullptr ? scriptName : "<console>", int(line));
}

// --- Parsing -------------------------------------------------------------------

void HoScriptContext::parseScriptText(const char* text, HoScriptBlock* target, const char* scriptName,
                                      bool insertAtFront)
{
    if (text == nullptr)
        return;
    // A null target means the root list, which lets callers add statements to the running scene's
    // list.
    if (target == nullptr)
        target = &m_rootList;
    // The name is interned because the commands keep the pointer for later error reports, after
    // the caller's string may be gone. A null name stays null and is reported as "<console>".
    const char* name = scriptName != nullptr ? internName(scriptName) : nullptr;
    TextTokenStream stream(text);
    // A stray "}" stops the reading of the text; its own report ("Found }
    // without matching {", with the script and line) is the one line of it.
    bool stopped = false;
    parseBlock(stream, target, name, false, insertAtFront, 0, stopped);
}

namespace {

// Reads the tokens of a block whose "{" was just read, up to its matching
// "}", without building anything. Used for blocks nested too deeply to
// parse. False when the text ends first.
bool skipBlockTokens(TextTokenStream& stream)
{
    // Starts at 1 for the brace the caller has already read. For "a { b } }" the count goes 1, 2,
    // 1, 0 and the last brace ends the skip.
    int64_t open = 1;
    while (stream.nextToken()) {
        const char* token = stream.token();
        if (token == nullptr)
            continue;
        // Comments are skipped as in parseBlock, so braces inside them do not upset the count.
        if (token[0] == ';') {
            skipLine(stream);
            continue;
        }
        if (isWord(token, "{"))
            ++open;
        else if (isWord(token, "}") && --open == 0)
            return true;
    }
    return false;
}

} // namespace

// The outer loop takes one statement per round, the inner loop its words. A statement ends at a
// line end, a comment, a "}" or the end of the text. With `nested` a "}" closes this block and
// returns to the caller's statement; at the top level it is an error that ends the reading through
// `stopped`. `depth` is 0 for the top level and grows by one with each recursion.
void HoScriptContext::parseBlock(TextTokenStream& stream, HoScriptBlock* target, const char* scriptName, bool nested,
                                 bool insertAtFront, int32_t depth, bool& stopped)
{
    while (true) {
        if (!stream.nextToken()) {
            if (nested)
                reportError("Expected }", scriptName, stream.lineNumber());
            return;
        }
        const char* token = stream.token();
        // A blank line: no statement has begun yet.
        if (token == nullptr)
            continue;
        if (token[0] == ';') {
            skipLine(stream);
            continue;
        }
        if (isWord(token, "}")) {
            if (nested)
                return;
            reportError("Found } without matching {", scriptName, stream.lineNumber());
            stopped = true;
            return;
        }

        // A statement.
        int32_t line = stream.lineNumber();
        // For an unknown word `command` stays null, but the rest of the statement is still read,
        // blocks included, so that braces keep matching and the next statement starts in the right
        // place.
        HoScriptCommandDescription* row = findCommandByWord(token);
        HoScriptCommand* command = nullptr;
        if (row != nullptr) {
            command = newCommand(row);
            command->scriptName = scriptName;
            command->line = line;
            // An include is not put in the list, as it does its work during parsing. It is carried
            // out further down, once its file name has been read.
            if (row->kind != kCommandInclude) {
                if (insertAtFront) {
                    // Opens a slot at the front and fills it, so statements A and B given in this
                    // order end up as B, A.
                    target->commands.insertAt(0);
                    target->commands[0] = command;
                } else {
                    target->commands.append(command);
                }
            }
        } else if (!isWord(token, "?") && !isWord(token, "on_completed")) {
            reportError("Unknown command", scriptName, line);
        }

        int32_t position = 0;
        bool blockEnded = false;
        bool textEnded = false;
        while (true) {
            if (!stream.nextToken()) {
                textEnded = true;
                break;
            }
            const char* word = stream.token();
            if (word == nullptr)
                break;
            if (word[0] == ';') {
                skipLine(stream);
                break;
            }
            if (isWord(word, "}")) {
                blockEnded = true;
                break;
            }
            if (isWord(word, "{")) {
                int32_t slot = -1;
                if (command != nullptr) {
                    // Looks ahead from the current position for a parameter that takes a block, so
                    // optional parameters before it may be left out. With letters v, v, b and one
                    // word read, the block goes to index 2, index 1 stays unset and the next
                    // position is 3.
                    for (int32_t p = position; p < command->parameterCount; ++p) {
                        char letter = command->letter(p);
                        if (letter == 'b' || letter == 'B') {
                            slot = p;
                            break;
                        }
                    }
                    if (slot < 0)
                        reportError("Block is not expected here", scriptName, stream.lineNumber());
                }
                // Bounds the recursion: a block opened at depth 126 is parsed at 127, while one
                // opened at 127 is skipped token by token. Skipping keeps the braces matched, so
                // the text after the block is still parsed normally.
                if (depth + 1 >= kScriptMaxBlockDepth) {
                    std::string message = "Blocks nested deeper than " + std::to_string(kScriptMaxBlockDepth);
                    reportError(message.c_str(), scriptName, stream.lineNumber());
                    if (!skipBlockTokens(stream)) {
                        textEnded = true;
                        break;
                    }
                    // Moves past the slot as if the block had been bound, so that later words keep
                    // their places; the parameter itself stays unset.
                    if (slot >= 0)
                        position = slot + 1;
                    continue;
                }
                // Letter "B" asks for a block with its own local variables, "b" for one without.
                bool withLocals = slot >= 0 && command->letter(slot) == 'B';
                HoScriptBlock* block = newBlock(withLocals);
                // The inner block is filled in text order even when the outer statements are
                // inserted at the front. A block without a slot is parsed all the same, which uses
                // up its tokens and reports the errors in it, but no command refers to it.
                parseBlock(stream, block, scriptName, true, false, depth + 1, stopped);
                if (stopped)
                    return;
                if (slot >= 0) {
                    command->parameters[slot].setObject(block, vtBlock);
                    position = slot + 1;
                }
                // The statement goes on after the block's "}", so more words or another block may
                // follow on that line.
                continue;
            }
            if (command == nullptr)
                continue;
            // Reported for each surplus word, and the word is dropped; the command keeps the
            // parameters it has.
            if (position >= command->parameterCount) {
                reportError("Too many parameters", scriptName, stream.lineNumber());
                continue;
            }
            // Interned because the parameter keeps the pointer, while the text being parsed may be
            // released after loading.
            const char* interned = internName(word);
            // Letter "X" is final text at once. Other words are stored as vtName, a word still to
            // be bound. The const_cast is there for the payload's pointer type; interned text is
            // shared and must not be written through it.
            if (command->letter(position) == 'X')
                command->parameters[position].setText(interned);
            else
                command->parameters[position].setObject(const_cast<char*>(interned), vtName);
            ++position;
        }

        // Comes before the checks for the end of the text and the block, so an include that is the
        // last word of either is still carried out. `row` is set whenever `command` is.
        if (command != nullptr && row->kind == kCommandInclude)
            carryOutInclude(command, target, scriptName, line);
        if (textEnded) {
            if (nested)
                reportError("Expected }", scriptName, stream.lineNumber());
            return;
        }
        // The "}" stood on the statement's own line, as in "{ stop }", so it ends both the
        // statement and this block.
        if (blockEnded) {
            if (nested)
                return;
            reportError("Found } without matching {", scriptName, stream.lineNumber());
            stopped = true;
            return;
        }
    }
}

// --- Binding -------------------------------------------------------------------

HoScene* HoScriptContext::sceneOfPrefix(const char* word, const char** rest, bool* hadPrefix)
{
    const char* colon = std::strchr(word, ':');
    *hadPrefix = colon != nullptr;
    if (colon == nullptr) {
        *rest = word;
        return m_scene;
    }
    *rest = colon + 1;
    std::string sceneName(word, static_cast<size_t>(colon - word));
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(sceneName.c_str());
    if (entry == nullptr)
        return nullptr;
    // The own scene is tried first, so a prefix naming it works whether or not the host's lookup
    // finds it.
    if (sceneIsNamed(m_scene, entry->text))
        return m_scene;
    return m_host->findScene(entry->text);
}

// Copies the configuration value as it is at binding; the parameter does not follow later changes.
// A missing key or empty text leaves the parameter as the caller cleared it.
void HoScriptContext::bindConfigurationValue(const char* key, EValue* parameter)
{
    HoConfiguration* configuration = m_host->gameConfiguration();
    if (configuration == nullptr)
        return;
    HoConfigurationValue* value = configuration->findValue(key);
    if (value == nullptr)
        return;
    const char* text = value->getText();
    if (text == nullptr || text[0] == '\0')
        return;
    if (looksLikeNumber(text))
        parameter->setNumber(value->number());
    else
        parameter->setText(internName(text));
}

// The leading sign decides who owns the variable: this context or the one named before a colon,
// the system context, the host's profile or, for configuration words, no variable at all. The
// parameter then refers to the variable itself, so later changes of its value are seen.
void HoScriptContext::bindVariableWord(const char* word, EValue* parameter)
{
    if (word[0] != '#' && word[0] != '$' && word[0] != '%') {
        reportErrorf("Variable reference must start with %% or $ or # - %s", word);
        return;
    }
    HoScriptContext* context = this;
    std::string name(word);
    // The sign stands before the scene name and is moved to the variable name: "#cellar:count"
    // becomes "#count" in the scene cellar. An unknown scene, or one without scripts, leaves the
    // parameter none, and no variable is made.
    if (const char* colon = std::strchr(word, ':')) {
        std::string sceneName(word + 1, static_cast<size_t>(colon - word - 1));
        HoStringTableEntry* entry = gameStringTable().findStringTableEntry(sceneName.c_str());
        HoScene* scene = entry != nullptr ? m_host->findScene(entry->text) : nullptr;
        if (scene == nullptr && entry != nullptr && sceneIsNamed(m_scene, entry->text))
            scene = m_scene;
        HoScriptContext* sceneScript = scene != nullptr ? scriptSceneModel()->script(scene) : nullptr;
        if (sceneScript == nullptr)
            return;
        context = sceneScript;
        name = std::string(1, word[0]) + (colon + 1);
    }
    const char* text = name.c_str();
    HoScriptVariable* variable = nullptr;
    if (text[0] == '%') {
        // getVariable gives null for a "%" name without a frame, so after this report the
        // parameter stays none.
        if (m_host->currentFrame == nullptr)
            reportErrorf("Local variable outside special block - %s", text);
        variable = context->getVariable(text);
    } else if (text[0] == '#' && (text[1] == '!' || text[1] == '?')) {
        // The two signs are not part of the key: "#!speed" looks up "speed".
        bindConfigurationValue(text + 2, parameter);
        return;
    } else if (text[0] == '#' && (text[1] == '#' || text[1] == '$' || text[1] == '@' || text[1] == '^')) {
        variable = systemContext()->getVariable(text);
    } else if (text[0] == '#' && text[1] == '&') {
        variable = m_host->profileVariable(internName(text));
    } else {
        variable = context->getVariable(text);
    }
    if (variable != nullptr)
        parameter->setObject(variable, vtVariable);
}

// `letter` is the kind the command expects, but a sign or a letter and quote at the start of the
// word overrides it. The parameter is cleared first, so every early return leaves it none; "?" is
// the way to write that on purpose.
void HoScriptContext::parseParameter(char letter, const char* word, EValue* parameter)
{
    parameter->clear();
    if (word == nullptr || word[0] == '\0' || isWord(word, "?"))
        return;
    // Signs that only mark a kind are removed, while "#", "%" and a single "$" stay, because they
    // are part of the variable's name. "$$doors" becomes group "doors".
    switch (word[0]) {
    case '!':
        letter = 'a';
        ++word;
        break;
    case '&':
        letter = 'f';
        ++word;
        break;
    case '*':
        letter = 'o';
        ++word;
        break;
    case '@':
        letter = 't';
        ++word;
        break;
    case '^':
        letter = 'i';
        ++word;
        break;
    case '~':
        letter = 'x';
        ++word;
        break;
    case '#':
    case '%':
        letter = 'v';
        break;
    case '$':
        if (word[1] == '$') {
            letter = 'g';
            word += 2;
        } else {
            letter = 'v';
        }
        break;
    default:
        // A letter and a quote name the kind outright: "e'door" is the element "door" whatever the
        // command expects.
        if (word[1] == '\'') {
            letter = word[0];
            word += 2;
        }
        break;
    }
    // Checked after the prefix is removed and before the kind is used, so a word like "12" becomes
    // a number at a position of any kind.
    if (looksLikeNumber(word)) {
        parameter->setNumber(parseScriptNumber(word));
        return;
    }
    switch (letter) {
    case 'v':
        bindVariableWord(word, parameter);
        return;
    case 'e':
    case 'g': {
        const char* rest = nullptr;
        bool prefixed = false;
        HoScene* scene = sceneOfPrefix(word, &rest, &prefixed);
        if (scene == nullptr)
            return;
        if (letter == 'e')
            parameter->setObject(scriptSceneModel()->findElement(scene, rest), vtElement);
        else
            parameter->setObject(scriptSceneModel()->findGroup(scene, rest), vtGroup);
        return;
    }
    case 'f':
    case 't':
    case 'a': {
        const char* rest = nullptr;
        bool prefixed = false;
        HoScene* scene = sceneOfPrefix(word, &rest, &prefixed);
        // Stops here for an unknown scene, since the lookups below create what they do not find
        // and would make the name in this context instead.
        if (scene == nullptr && prefixed)
            return;
        HoScriptContext* sceneScript = scene != nullptr ? scriptSceneModel()->script(scene) : nullptr;
        HoScriptContext* context = sceneScript != nullptr ? sceneScript : this;
        if (letter == 'f') {
            // The first "&" was removed above, so a second one selects the system scene: "&&save"
            // is its function "save". Signals do the same with "!!".
            if (rest[0] == '&') {
                context = systemContext();
                ++rest;
            }
            // Report only: the word is still bound as a function.
            if (findCommandByWord(rest) != nullptr) {
                reportErrorf("Command name used as name of function - %s:%s", sceneNameOf(context->scene()), rest);
            }
            // Finds or creates the function, so a script may refer to one that is defined further
            // down or in a later file.
            parameter->setObject(context->getFunction(rest), vtFunction);
        } else if (letter == 't') {
            parameter->setObject(context->getTask(rest), vtTask);
        } else {
            if (rest[0] == '!') {
                context = systemContext();
                ++rest;
            }
            parameter->setObject(context->getSignal(rest), vtSignal);
        }
        return;
    }
    case 'c': {
        const char* key = internName(word);
        HoScene* scene = m_host->findScene(key);
        if (scene == nullptr && sceneIsNamed(m_scene, key))
            scene = m_scene;
        parameter->setObject(scene, vtScene);
        return;
    }
    case 'i':
        parameter->setObject(m_scene != nullptr ? scriptSceneModel()->findInventoryItem(m_scene, internName(word)) : nullptr,
                             vtInventoryItem);
        return;
    case 's':
    case 'm': {
        HoResourceManager* manager = m_host->resourceManager();
        if (manager == nullptr)
            return;
        std::string path;
        if (letter == 'm')
            path = std::string("data/music/") + word;
        else if (std::strchr(word, '!') != nullptr)
            path = std::string("data/voice/") + word;
        else
            path = std::string("data/sounds/") + word;
        parameter->setObject(getSound(manager, path.c_str(), false), vtSound);
        return;
    }
    case 'o': {
        HoScriptObject* object = getObject(word);
        // When no object can be made, the word is kept as text rather than lost.
        if (object != nullptr)
            parameter->setObject(object, vtObject);
        else
            parameter->setText(internName(word));
        return;
    }
    default:
        parameter->setText(internName(word));
        return;
    }
}

// Searches from the right, so the last accessor becomes the outermost record and the part before
// it is parsed by recursion. "#list[2].size" becomes a property "size" whose object is an indexing
// with base "#list" and first index 2. A word without accessors goes to parseParameter whole.
void HoScriptContext::parseReference(char letter, const char* word, EValue* parameter)
{
    parameter->clear();
    if (word == nullptr)
        return;
    // Numbers, configuration keys ("#!intro.speed") and file names of sounds
    // are words, never references.
    bool fileName = letter == 's' || letter == 'm' || ((word[0] == 's' || word[0] == 'm') && word[1] == '\'');
    bool configuration = word[0] == '#' && (word[1] == '!' || word[1] == '?');
    // Must come before the search, which would otherwise split "1.5" or "door.ogg" at the dot.
    if (looksLikeNumber(word) || fileName || configuration) {
        parseParameter(letter, word, parameter);
        return;
    }
    size_t length = std::strlen(word);
    for (size_t i = length; i-- > 0;) {
        char c = word[i];
        if (c == '.') {
            // The record keeps the unresolved object part, so the property is looked up when the
            // parameter is resolved, not now.
            EValueProperty* property = newPropertyRef();
            std::string objectPart(word, i);
            parseReference(letter, objectPart.c_str(), &property->object);
            property->name = internName(word + i + 1);
            parameter->setObject(property, vtProperty);
            return;
        }
        if (c == ']') {
            const char* open = nullptr;
            for (size_t j = i; j-- > 0;) {
                if (word[j] == '[') {
                    open = word + j;
                    break;
                }
            }
            // Without an opening bracket the whole word is bound as a plain one after the report.
            if (open == nullptr) {
                reportErrorf("Invalid indexing - missing [");
                parseParameter(letter, word, parameter);
                return;
            }
            std::string basePart(word, static_cast<size_t>(open - word));
            std::string inside(open + 1, static_cast<size_t>(word + i - open - 1));
            // For a "##" name the record comes from the system context's pool, the same context in
            // which bindVariableWord finds the variable.
            bool global = basePart.size() >= 2 && basePart[0] == '#' && basePart[1] == '#';
            EValueIndexing* indexing = global ? systemContext()->newIndexing() : newIndexing();
            parseReference(letter, basePart.c_str(), &indexing->base);
            // "#grid[2,3]" gives first 2 and second 3; "#grid[2]" leaves `second` null, which
            // marks a single index. Index parts are parsed with letter "v", so a bare word there
            // is reported as a bad variable reference.
            size_t comma = inside.find_last_of(',');
            if (comma == std::string::npos) {
                parseReference('v', inside.c_str(), &indexing->first);
                indexing->second = nullptr;
            } else {
                parseReference('v', inside.substr(0, comma).c_str(), &indexing->first);
                indexing->second = newValue();
                parseReference('v', inside.substr(comma + 1).c_str(), indexing->second);
            }
            parameter->setObject(indexing, vtIndexing);
            return;
        }
        // `i` is at the second colon and `i - 1` at the first, so at least one character must
        // stand before the pair. A single colon is passed over and left to the scene prefix
        // handling.
        if (c == ':' && i >= 2 && word[i - 1] == ':') {
            bindSceneObject(letter, word, i - 1, parameter);
            return;
        }
    }
    parseParameter(letter, word, parameter);
}

// Binds "scene::name" as a record of scene, kind and name, which is resolved later. This differs
// from "scene:name", which is looked up at binding. A sign after the colons sets the kind; without
// one, `letter` does.
void HoScriptContext::bindSceneObject(char letter, const char* word, size_t colon, EValue* parameter)
{
    std::string scenePart(word, colon);
    const char* rest = word + colon + 2;
    int32_t kind = 0;
    const char* namePart = rest;
    if (rest[0] == '!') {
        kind = vtSignal;
        namePart = rest + 1;
    } else if (rest[0] == '#') {
        // Variable names keep their "#", so "#count" stays whole. In "#%which" the "#" only gives
        // the kind, and the name is taken from the local variable "%which".
        kind = vtVariable;
        namePart = rest[1] == '%' ? rest + 1 : rest;
    } else if (rest[0] == '$' && rest[1] == '$') {
        kind = vtGroup;
        namePart = rest + 2;
    } else if (rest[0] == '$' && rest[1] == '%') {
        kind = vtElement;
        namePart = rest + 1;
    } else if (rest[0] == '$') {
        kind = vtVariable;
    } else if (rest[0] == '&') {
        kind = vtFunction;
        namePart = rest + 1;
    } else if (rest[0] == '@') {
        kind = vtTask;
        namePart = rest + 1;
    } else {
        switch (letter) {
        case 'e':
            kind = vtElement;
            break;
        case 'f':
            kind = vtFunction;
            break;
        case 'g':
            kind = vtGroup;
            break;
        case 't':
            kind = vtTask;
            break;
        case 'v':
            kind = vtVariable;
            break;
        case 'a':
            kind = vtSignal;
            break;
        default:
            reportErrorf("Invalid scene object type");
            parseParameter(letter, word, parameter);
            return;
        }
    }
    EValueSceneObject* object = newSceneObjectRef();
    object->kind = kind;
    if (scenePart.empty())
        object->scene.setObject(m_scene, vtScene);
    else
        parseReference('c', scenePart.c_str(), &object->scene);
    // A "%" name stores the variable, not its present value, so the same parameter can name
    // different objects from run to run. Without a local frame the name stays unset.
    if (namePart[0] == '%') {
        HoScriptVariable* variable = getVariable(namePart);
        if (variable != nullptr)
            object->name.setObject(variable, vtVariable);
    } else {
        object->name.setText(internName(namePart));
    }
    parameter->setObject(object, vtSceneObject);
}
