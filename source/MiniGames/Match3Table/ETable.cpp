// A match-3 table's set-up: the function value it joins the script as, the
// transform that follows its element, the reset, the set-up from a level
// record, the figure pool and the drawing.

#include "MiniGames/Match3Table/ETable.h"

#include <algorithm>
#include <cmath>

#include "Framework/HoStringTable.h"
#include "MiniGames/Match3Table/EMatch3.h"
#include "MiniGames/Match3Table/Match3Level.h"
#include "MiniGames/Match3Table/Match3Names.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace NSMatch3 {

namespace {

// Sets a table up over its scene element and manages the storage it plays with. The constructor
// puts a renderer in front of the element's picture, bind() finds the script function and copies
// the element's size and position, and setupFromLevel() divides that size into fields and fills
// them, so bind() has to come first. Figures come from pool blocks that last as long as the table;
// reset() and recycling only hand them back for reuse. Arrays of figures are lent to the script in
// a similar way and emptied by takeBackArrays().
constexpr float kPi = 3.14159265358979323846f;
// Figures are allocated in blocks because the rest of the table holds bare pointers to them;
// adding a block does not move the earlier ones.
constexpr int32_t kPoolBlock = 100;
constexpr int32_t kValueBlock = 64;

} // namespace

// ---- renderer ----

void ETable::ERenderer::lockResources()
{
    // own is null when the element had no picture, so each forwarding method here tests it first.
    if (own != nullptr)
        own->lockResources();
}

void ETable::ERenderer::unlockResources()
{
    if (own != nullptr)
        own->unlockResources();
}

void ETable::ERenderer::collectAssets(EArray<const char*>& assets)
{
    if (own != nullptr)
        own->collectAssets(assets);
}

HoTexture* ETable::ERenderer::getTexture()
{
    return own != nullptr ? own->getTexture() : nullptr;
}

KGraphic* ETable::ERenderer::getGraphic()
{
    return own != nullptr ? own->getGraphic() : nullptr;
}

void ETable::ERenderer::getFrameRect(int32_t time, HoFrameRect& rect)
{
    // Without a picture of its own the element gets the full unit frame.
    if (own != nullptr)
        own->getFrameRect(time, rect);
    else
        rect = HoFrameRect{0.0f, 0.0f, 1.0f, 1.0f};
}

bool ETable::ERenderer::getLoopTime(int32_t time, int32_t& position)
{
    return own != nullptr && own->getLoopTime(time, position);
}

void ETable::ERenderer::draw(ESceneElement* owner, float alpha, const KVector2* source, const KVector2* destination)
{
    // The element's picture goes first so that the figures appear on top of it. The table takes
    // only the alpha and places its figures by its own transform.
    if (own != nullptr)
        own->draw(owner, alpha, source, destination);
    table->draw(alpha);
}

// ---- the table ----

ETable::ETable(EMatch3* owner, ESceneElement* tableElement) : EElement(kTable), scene(owner), element(tableElement)
{
    events = std::make_unique<EEvents>(this);
    // The renderer remembers the picture it replaces, which the destructor later puts back.
    renderer = std::make_unique<ERenderer>(this, element->renderable);
    element->setRenderable(renderer.get());
    reset();
}

ETable::~ETable()
{
    // This returns the figures in the fields, but detached figures are not part of reset() and are
    // released separately below.
    reset();
    for (EDetachedFigure& entry : detached)
        entry.figure->release(true);
    detached.clear();
    // Has to come before the deletion, since the lent list can name the table's own arrays. It
    // also empties arrays the script may still hold, whose entries lie in blocks that go with the
    // table.
    takeBackArrays();
    for (EValueArray* array : ownArrays)
        delete array;
    // If something else has replaced the picture since, that newer one is left in place.
    if (element->renderable == renderer.get())
        element->setRenderable(renderer->own);
}

std::vector<ETable::EHint>& ETable::hints()
{
    // Never destroyed: a table that outlives static destruction still
    // takes its candidates out.
    static auto* list = new std::vector<EHint>();
    return *list;
}

EValue* ETable::value(const char* name)
{
    return valueOf(gameStringTable().internString(name));
}

EValue* ETable::valueOf(const char* key)
{
    // With a function, the value lives in its property bag, so the script and the table read and
    // write the same one.
    if (function != nullptr) {
        ENamedValue* named = function->properties.findValue(key, true);
        if (named != nullptr)
            return &named->value;
    }
    const ENames& n = names();
    // The keys are interned, so comparing addresses is enough. A name's position here is also its
    // slot in m_own, so the list, the loop's limit and that array must keep the same length.
    const char* const own[] = {n.dropSide,         n.dropSpeed,    n.hintTime,     n.hintDuration, n.hintDownArrowTime,
                               n.requiredDistance, n.disableInput, n.columnsCount, n.rowsCount,    n.index};
    for (int32_t i = 0; i < 10; ++i)
        if (key == own[i])
            return &m_own[i];
    return &m_own[0];
}

float ETable::valueNumber(const char* interned, float fallback)
{
    const EValue* v = valueOf(interned);
    // A script can store anything here; text, NaN and infinity all give the fallback.
    return v->isNumber() && std::isfinite(v->payload.number) ? v->payload.number : fallback;
}

void ETable::bind()
{
    HoScene* owner = element->scene;
    if (owner != nullptr && owner->scriptContext != nullptr && element->name != nullptr && element->name[0] != '\0') {
        function = owner->scriptContext->getFunction(element->name);
        // The record from the constructor was made while function was still null, so it is built
        // again.
        events = std::make_unique<EEvents>(this);
    }
    followElement();
}

void ETable::followElement()
{
    const float w = element->baseWidth;
    const float h = element->baseHeight;
    const float pivotX = element->absolute.pivotX.numberOr(0.0f);
    const float pivotY = element->absolute.pivotY.numberOr(0.0f);
    // The offset leads from the element's pivot to its centre, around which the fields are laid
    // out. A pivot of 0.5 gives 0; a pivot of 0 on a width of 800 gives 400.
    offsetX = -(pivotX - 0.5f) * w;
    offsetY = -(pivotY - 0.5f) * h;
    width = w;
    height = h;
    x = element->x.numberOr(0.0f);
    y = element->y.numberOr(0.0f);
    // Degrees become radians with the sign turned, so 90 becomes about -1.571.
    angle = element->angle.numberOr(0.0f) * -kPi / 180.0f;
    scaleX = element->sx.numberOr(1.0f);
    scaleY = element->sy.numberOr(1.0f);
    // Written on every call, so whatever a script stored in these three values is replaced.
    value("columns_count")->setNumber(float(columns));
    value("rows_count")->setNumber(float(rows));
    const EValue& elementIndex = element->index;
    copyValue(value("index"), &elementIndex);
}

void ETable::reset()
{
    // Hint candidates point into this table's fields, which go now.
    std::vector<EHint>& candidates = hints();
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [this](const EHint& hint) { return hint.owner == this; }),
                     candidates.end());
    selectedField = nullptr;
    selectedFigure = nullptr;
    swapping = false;
    pressedField = nullptr;
    hovered = nullptr;
    releaseList.clear();
    landed.clear();
    // Each field gives up its figure before it is destroyed, and the figure goes back for reuse.
    for (auto& field : fields) {
        if (EFigure* figure = field->leave())
            figure->recycle();
    }
    // children holds bare pointers to the fields, so it is emptied before their owner is.
    children.clear();
    fields.clear();
    // Prototypes sit in no field, so they are put on the free list by hand here.
    for (EFigure* prototype : prototypes) {
        prototype->release(true);
        freeFigures.push_back(prototype);
        prototype->inUse = false;
    }
    prototypes.clear();
    // The loop goes over the addresses of the members so that it can null the members themselves.
    for (EFigure** marker : {&pattern, &selectionMarker, &hintMarker}) {
        if (*marker != nullptr)
            (*marker)->recycle();
        *marker = nullptr;
    }
    columns = rows = 0;
    dropSide = 2;
    drawing.clear();
    idle = 0;
}

EFigure* ETable::newFigure()
{
    EFigure* figure = nullptr;
    // Returned figures are used first. They may carry old contents, so callers fill them with
    // makeFrom() or copyFrom().
    if (!freeFigures.empty()) {
        figure = freeFigures.back();
        freeFigures.pop_back();
    } else {
        // A block is added only when the count reaches the end of the last one: with 200 used and
        // two blocks, 200 / 100 is 2 and a third is made. Figure 205 is then entry 5 of block 2.
        if (poolUsed % kPoolBlock == 0 && poolUsed / kPoolBlock >= int32_t(pool.size()))
            pool.emplace_back(new EFigure[kPoolBlock]);
        figure = &pool[size_t(poolUsed / kPoolBlock)][poolUsed % kPoolBlock];
        ++poolUsed;
    }
    figure->inUse = true;
    figure->table = this;
    return figure;
}

void ETable::recycleFigure(EFigure* figure)
{
    if (figure != nullptr)
        figure->recycle();
}

void ETable::addToDrawing(EFigure* figure)
{
    drawing.push_back(figure);
}

void ETable::removeFromDrawing(EFigure* figure)
{
    // Erasing keeps the others in their drawing order, and a figure that is not listed is ignored.
    auto found = std::find(drawing.begin(), drawing.end(), figure);
    if (found != drawing.end())
        drawing.erase(found);
}

EFigure* ETable::createFigure(int32_t slot, EField* into)
{
    // An occupied field is refused, so its figure is not overwritten. Until setupFromLevel() has
    // made the prototypes, every slot is out of range and the result is null.
    if (into == nullptr || into->figure != nullptr || slot < 0 || slot >= int32_t(prototypes.size()))
        return nullptr;
    EFigure* figure = newFigure();
    figure->copyFrom(prototypes[size_t(slot)], into);
    return figure;
}

void ETable::setupFromLevel(const EInfoTable& level)
{
    // Starting from an empty table lets this be called again on one already in use.
    reset();
    const TableShape shape = playableShape(level);
    columns = shape.columns;
    rows = shape.rows;
    dropSide = shape.dropSide;
    // The shape must have at least one column and one row for these divisions. A width of 800 with
    // 8 columns gives fields 100 wide.
    const float fw = width / float(columns);
    const float fh = height / float(rows);

    // Both markers are made even when the scene lacks the element; makeFrom() then gets null as
    // its source. The pattern below is made only when its element exists.
    for (auto [marker, source] : {std::pair{&selectionMarker, scene->selectedFigure},
                                  std::pair{&hintMarker, scene->hintFigure}}) {
        EFigure* figure = newFigure();
        figure->makeFrom(source, this, true);
        figure->parent = this;
        figure->spring = false;
        figure->x = figure->y = 0.0f;
        *marker = figure;
    }
    if (scene->patternFigure != nullptr) {
        pattern = newFigure();
        pattern->makeFrom(scene->patternFigure, this, true);
        pattern->x = pattern->y = 0.0f;
        pattern->width = fw * 0.9f;
        pattern->height = fh * 0.9f;
    }
    // Every slot gets a prototype, even with no scene element behind it, so that a position in the
    // list stays equal to the slot number createFigure() takes.
    for (int32_t j = 0; j < kPrototypeSlots; ++j) {
        EFigure* prototype = newFigure();
        prototype->makeFrom(size_t(j) < scene->prototypes.size() ? scene->prototypes[size_t(j)] : nullptr, this, false);
        const EFigureKindInfo& kind = level.kinds[j];
        prototype->kindNumber = kind.kind;
        // Channel 0 is the top byte and channel 3 the lowest: 0xFF800040 gives about 1.0, 0.502,
        // 0.0 and 0.251.
        for (int32_t channel = 0; channel < 4; ++channel)
            prototype->colour[channel] = float((kind.colour >> (24 - 8 * channel)) & 0xFFu) / 255.0f;
        // Nine tenths of the field leaves a gap between neighbours: 90 in a field 100 wide.
        prototype->width = fw * 0.9f;
        prototype->height = fh * 0.9f;
        prototypes.push_back(prototype);
    }
    fields.reserve(size_t(columns * rows));
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            auto field = std::make_unique<EField>(this, c, r);
            field->width = fw;
            field->height = fh;
            // Positions are field centres measured from the table's centre. With a width of 800
            // and 8 columns, column 0 lies at 50 - 400 = -350 and column 7 at 750 - 400 = 350.
            field->x = float(c) * fw + fw * 0.5f - width * 0.5f;
            field->y = float(r) * fh + fh * 0.5f - height * 0.5f;
            field->parent = this;
            addChild(field.get());
            // Fields are stored row by row, so column c of row r is entry r * columns + c.
            fields.push_back(std::move(field));
        }
    }
    // Figures of the layout are placed once every field exists (a spawn
    // event may look at the whole board).
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            field(c, r)->setupFromCell(level.cell(c, r));
    // bind() stored the counts while the grid was still empty, so they are written again now.
    value("columns_count")->setNumber(float(columns));
    value("rows_count")->setNumber(float(rows));
}

void ETable::start()
{
    if (started)
        return;
    started = true;
}

void ETable::drawFigures(float alpha)
{
    // Figures later in the list cover earlier ones.
    for (size_t i = 0; i < drawing.size(); ++i)
        drawing[i]->draw(alpha);
}

void ETable::draw(float alpha)
{
    drawFigures(alpha);
}

// ---- values lent to the script for one step ----

void ETable::takeBackArrays()
{
    for (EValueArray* array : lentArrays) {
        // Each value is cleared and returned for reuse, and the array is emptied afterwards. An
        // array the script kept would otherwise show figures from a later loan.
        for (EValue* entry : *array) {
            entry->clear();
            freeValues.push_back(entry);
        }
        array->clear();
    }
    lentArrays.clear();
}

EValue ETable::lendFigures(const std::vector<EFigure*>& figures)
{
    HoScriptContext* context = element->scene != nullptr ? element->scene->scriptContext : nullptr;
    EValueArray* array = context != nullptr ? context->newArray() : nullptr;
    if (array == nullptr) {
        // With no array from a script context the table makes one itself and deletes it in its
        // destructor.
        array = new EValueArray();
        ownArrays.push_back(array);
    }
    for (EFigure* figure : figures) {
        // Values are added a block at a time: lending 70 figures with none free takes two blocks
        // of 64 and leaves 58 over.
        if (freeValues.empty()) {
            valueBlocks.emplace_back(new EValue[kValueBlock]);
            for (int32_t i = 0; i < kValueBlock; ++i)
                freeValues.push_back(&valueBlocks.back()[i]);
        }
        EValue* entry = freeValues.back();
        freeValues.pop_back();
        // A null figure still takes an entry, so positions match the list passed in.
        entry->setObject(figure != nullptr ? &figure->element : nullptr, vtElement);
        array->append(entry);
    }
    lentArrays.push_back(array);
    // The contents last only until the next takeBackArrays().
    return EValue::makeObject(array, vtArray);
}

EValue ETable::lendArray(const std::vector<EField*>& list)
{
    std::vector<EFigure*> figures;
    figures.reserve(list.size());
    // Fields without a figure are skipped, so the array can be shorter than the list and its
    // positions need not match the fields.
    for (EField* f : list)
        if (f->figure != nullptr)
            figures.push_back(f->figure);
    return lendFigures(figures);
}

} // namespace NSMatch3
