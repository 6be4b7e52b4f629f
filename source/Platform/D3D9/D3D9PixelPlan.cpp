// Turns a checked register program into the steps the pixel-shader stage
// runs over a chunk of pixels. Every channel of every register becomes a
// value (a row of one float per pixel) written once: a swizzle or a move
// only picks another row, a result nobody reads is never computed, a step
// equal to an earlier one reuses its row, and rows are shared by values whose
// lifetimes do not meet.

#include "Platform/D3D9/D3D9PixelProgram.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace platform::d3d9detail {

namespace {

// A value is an input (v0, texture coordinates), a fixed row (constant or
// literal) or the result of a step.
enum class ValueKind : uint8_t { Input, Fixed, Step };

// Known everywhere by its index in Planner::m_values. Values are appended and never removed or
// renumbered, so an id stays good for the whole planning run.
struct Value {
    ValueKind kind = ValueKind::Step;
    int input = 0;  // Input: 0-3 diffuse channel, 4 + 2·set + channel: coordinate
    int fixed = 0;  // Fixed: index into Planner::m_fixed; Step: index of the step
    bool uniform = false; // the same for every pixel of a draw (fixed rows and steps on them only)
};

// A step whose operands are still value ids; allocate() replaces them by row numbers. In src, -1
// is an unused operand; in dst, a result that does not exist or that nobody reads. A Tex step can
// fill all four results, a Kill step none, the others only dst[0].
struct DraftStep {
    PsStepOp op = PsStepOp::Add;
    bool saturate = false;
    uint8_t sampler = 0;
    int dst[4] = {-1, -1, -1, -1};
    int src[4] = {-1, -1, -1, -1};
};

// The absolute value comes before the sign, so both bits together give -|v|: 3 and -3 both become
// -3. modifierOp() follows the same order with NegAbs.
float applyModifier(float v, uint8_t mod)
{
    if (mod & kPsModAbs)
        v = std::fabs(v);
    if (mod & kPsModNeg)
        v = -v;
    return v;
}

// Finds the step for an instruction that works on each channel by itself. On false `out` is left
// alone; dot products, cross products, normalising, sampling, moves and kills are absent because
// instruction() builds them case by case.
bool elementwiseOp(PsOp op, PsStepOp& out)
{
    static const std::pair<PsOp, PsStepOp> kMap[] = {
        {PsOp::Add, PsStepOp::Add},     {PsOp::Mul, PsStepOp::Mul},     {PsOp::Mad, PsStepOp::Mad},
        {PsOp::Lrp, PsStepOp::Lrp},     {PsOp::Cmp, PsStepOp::Cmp},     {PsOp::Min, PsStepOp::Min},
        {PsOp::Max, PsStepOp::Max},     {PsOp::Div, PsStepOp::Div},     {PsOp::Pow, PsStepOp::Pow},
        {PsOp::Fmod, PsStepOp::Fmod},   {PsOp::Slt, PsStepOp::Slt},     {PsOp::Sge, PsStepOp::Sge},
        {PsOp::Seq, PsStepOp::Seq},     {PsOp::Sne, PsStepOp::Sne},     {PsOp::Rcp, PsStepOp::Rcp},
        {PsOp::Rsq, PsStepOp::Rsq},     {PsOp::Exp2, PsStepOp::Exp2},   {PsOp::Log2, PsStepOp::Log2},
        {PsOp::Frc, PsStepOp::Frc},     {PsOp::Floor, PsStepOp::Floor}, {PsOp::Ceil, PsStepOp::Ceil},
        {PsOp::Trunc, PsStepOp::Trunc}, {PsOp::Sign, PsStepOp::Sign},   {PsOp::Abs, PsStepOp::Abs},
        {PsOp::Sqrt, PsStepOp::Sqrt},   {PsOp::Sin, PsStepOp::Sin},     {PsOp::Cos, PsStepOp::Cos},
    };
    for (const auto& [from, to] : kMap) {
        if (from == op) {
            out = to;
            return true;
        }
    }
    return false;
}

// Plans one program once; its tables fill up as it goes and are not cleared. instruction() runs
// over the code in order while m_current tracks which value each temp channel holds at that point,
// so overwriting a register just points it at another id. allocate() then works on the finished
// list: it drops unread steps, fuses saturations and hands out rows.
class Planner {
public:
    // With `whiteDiffuse`, v0 is opaque white (every channel 1) instead of
    // the pixels' colour.
    Planner(const PsProgram& program, bool whiteDiffuse)
        : m_program(program), m_whiteDiffuse(whiteDiffuse), m_current(static_cast<size_t>(program.tempCount) * 4, -1)
    {
    }

    bool plan(PsPlan& out, std::string& error)
    {
        for (const PsInstr& in : m_program.code)
            instruction(in);
        // Read after the last instruction, so these are the final contents of the output register.
        // current() never returns -1, and allocate() relies on that when it indexes by these ids.
        int outputs[4] = {-1, -1, -1, -1};
        for (int c = 0; c < 4; ++c)
            outputs[c] = current(m_program.output, c);
        return allocate(outputs, out, error);
    }

private:
    int newValue(ValueKind kind, int input = 0, int fixed = 0, bool uniform = false)
    {
        m_values.push_back(Value{kind, input, fixed, uniform || kind == ValueKind::Fixed});
        return static_cast<int>(m_values.size()) - 1;
    }

    // The reference is good only until newValue() next grows m_values, so it must not be held
    // across a call that may emit.
    const Value& value(int id) const
    {
        return m_values[static_cast<size_t>(id)];
    }

    // Whether the value is a literal with exactly these bits.
    bool isLiteral(int id, uint32_t bits) const
    {
        const Value& v = value(id);
        if (v.kind != ValueKind::Fixed || m_fixed[static_cast<size_t>(v.fixed)].fromConstant)
            return false;
        // Compares bits rather than numbers, since -0.0 == 0.0 is true for floats and a rewrite
        // that mixed them up could change the sign of a result.
        uint32_t have;
        std::memcpy(&have, &m_fixed[static_cast<size_t>(v.fixed)].value, 4);
        return have == bits;
    }

    // The step that made a value (nullptr for inputs and fixed rows).
    const DraftStep* producer(int id) const
    {
        const Value& v = value(id);
        return v.kind == ValueKind::Step ? &m_steps[static_cast<size_t>(v.fixed)] : nullptr;
    }

    // Equal rows share one value. The first field of the key keeps constants and literals apart.
    // Literals are keyed by their bits, which separates 0 from -0 and lets even a NaN find its own
    // entry. A constant's number is not known yet, so its modifier is part of the key: c3.x and
    // -c3.x are two rows, and neither needs a step.
    int fixedRow(const PsFixedRow& row)
    {
        uint32_t bits;
        std::memcpy(&bits, &row.value, 4);
        const auto key = row.fromConstant ? std::make_tuple(1u, uint32_t{row.index}, uint32_t{row.channel}, uint32_t{row.mod})
                                          : std::make_tuple(0u, bits, 0u, 0u);
        auto [it, added] = m_fixedIds.try_emplace(key, 0);
        if (added) {
            m_fixed.push_back(row);
            it->second = newValue(ValueKind::Fixed, 0, static_cast<int>(m_fixed.size()) - 1);
        }
        return it->second;
    }

    int literal(float v)
    {
        PsFixedRow row;
        row.value = v;
        return fixedRow(row);
    }

    // The id is made on first use, so an input the program never reads stays -1 and ends up as
    // kPsNoRow in the plan.
    int input(int which)
    {
        if (m_inputs[which] < 0)
            m_inputs[which] = newValue(ValueKind::Input, which);
        return m_inputs[which];
    }

    int current(int temp, int channel)
    {
        const int id = m_current[static_cast<size_t>(temp) * 4 + static_cast<size_t>(channel)];
        // Unwritten channels never get here from a checked program.
        return id >= 0 ? id : literal(0.0f);
    }

    // One step with one result; an equal earlier step gives its value.
    int emit(PsStepOp op, bool saturate, std::initializer_list<int> srcs, uint8_t sampler = 0)
    {
        DraftStep s;
        s.op = op;
        s.saturate = saturate;
        s.sampler = sampler;
        int k = 0;
        for (int id : srcs)
            s.src[k++] = id;
        // The key holds everything that decides the result. As values are written once, the same
        // operand ids mean the same numbers wherever the step stands. Operand order counts: a + b
        // and b + a are two steps.
        const auto key = std::make_tuple(static_cast<int>(op), saturate, sampler, s.src[0], s.src[1], s.src[2], s.src[3]);
        auto [it, added] = m_equal.try_emplace(key, 0);
        if (added) {
            const int index = static_cast<int>(m_steps.size());
            // A result is uniform when all its operands are, which lets allocate() move the step
            // out of the per-chunk list. A sample is never treated so, even at a fixed coordinate.
            bool uniform = op != PsStepOp::Tex;
            for (int id : s.src)
                uniform = uniform && (id < 0 || value(id).uniform);
            s.dst[0] = newValue(ValueKind::Step, 0, index, uniform);
            // One lookup yields four channels, so the step gets three more values; they default to
            // not uniform, like the first.
            if (op == PsStepOp::Tex) {
                for (int c = 1; c < 4; ++c)
                    s.dst[c] = newValue(ValueKind::Step, 0, index);
            }
            m_steps.push_back(s);
            it->second = index;
        }
        return it->second;
    }

    // The number of a literal value.
    float literalValue(int id) const
    {
        return m_fixed[static_cast<size_t>(value(id).fixed)].value;
    }

    bool isAnyLiteral(int id) const
    {
        const Value& v = value(id);
        return v.kind == ValueKind::Fixed && !m_fixed[static_cast<size_t>(v.fixed)].fromConstant;
    }

    // A step on literals only, worked out now when the stage would give the
    // same bits: single IEEE operations, and min, max, cmp and saturate as
    // the stage compares. False for the other steps.
    static bool fold(PsStepOp op, bool saturate, const float* x, size_t n, float& out)
    {
        // Plain comparisons that give b when either side is NaN, so saturating a NaN gives
        // max(NaN, 0) = 0 and then min(0, 1) = 0.
        auto min = [](float a, float b) { return a < b ? a : b; };
        auto max = [](float a, float b) { return a > b ? a : b; };
        const float a = x[0], b = n > 1 ? x[1] : 0.0f, c = n > 2 ? x[2] : 0.0f;
        switch (op) {
        case PsStepOp::Neg: out = -a; break;
        case PsStepOp::Abs: out = std::fabs(a); break;
        case PsStepOp::NegAbs: out = -std::fabs(a); break;
        // Only raises the flag; the shared clamp after the switch does the work.
        case PsStepOp::Sat: out = a; saturate = true; break;
        case PsStepOp::Add: out = a + b; break;
        case PsStepOp::Sub: out = a - b; break;
        case PsStepOp::Mul: out = a * b; break;
        case PsStepOp::Mad: out = a * b + c; break;
        case PsStepOp::Lrp: out = a * (b - c) + c; break;
        case PsStepOp::Cmp: out = a >= 0.0f ? b : c; break;
        case PsStepOp::Min: out = min(a, b); break;
        case PsStepOp::Max: out = max(a, b); break;
        case PsStepOp::Div: out = a / b; break;
        case PsStepOp::Rcp: out = 1.0f / a; break;
        default: return false;
        }
        if (saturate)
            out = min(max(out, 0.0f), 1.0f);
        return true;
    }

    // A step with one result, after rewrites that give the same bits with
    // less work: steps on literals become literals, x·1 = x, x·1 + c = x + c,
    // min(max(x, 0), 1) = saturate(x).
    int emitValue(PsStepOp op, bool saturate, std::initializer_list<int> srcs)
    {
        constexpr uint32_t kOne = 0x3F800000u, kZero = 0;
        const int* a = srcs.begin();
        const size_t n = srcs.size();
        // x has room for three operands, so a step with four, such as the cross product, is never
        // folded.
        bool literals = n <= 3;
        float x[3] = {0, 0, 0};
        for (size_t k = 0; literals && k < n; ++k) {
            literals = isAnyLiteral(a[k]);
            if (literals)
                x[k] = literalValue(a[k]);
        }
        float folded = 0.0f;
        // The result is a literal again and can feed the next fold: 2 · 3 becomes 6, and adding 1
        // to that becomes 7, without a single step.
        if (literals && fold(op, saturate, x, n, folded))
            return literal(folded);
        // Only literals count as 1 here. A constant register may hold 1 in some draw, but its
        // contents are not known while planning.
        if ((op == PsStepOp::Mul || op == PsStepOp::Mad) && n >= 2 && (isLiteral(a[0], kOne) || isLiteral(a[1], kOne))) {
            const int x = isLiteral(a[1], kOne) ? a[0] : a[1];
            if (op == PsStepOp::Mad && n == 3)
                return emitValue(PsStepOp::Add, saturate, {x, a[n - 1]});
            // Dropping the multiplication must not drop its clamp: a saturated x · 1 still needs a
            // Sat step, while an unsaturated one is just the id of x.
            return saturate ? emitValue(PsStepOp::Sat, false, {x}) : x;
        }
        // The flag of the Min itself can be ignored, as the result already lies in 0..1. The Max
        // step stays in the list, and allocate() removes it if nothing else reads it. A Max that
        // saturates is left alone, and both limits must be the second operand.
        if (op == PsStepOp::Min && n == 2 && isLiteral(a[1], kOne)) {
            const DraftStep* max = producer(a[0]);
            if (max && max->op == PsStepOp::Max && !max->saturate && isLiteral(max->src[1], kZero))
                return emitValue(PsStepOp::Sat, false, {max->src[0]});
        }
        // emit() returns the index of a step, not a value; the value is its first result.
        return m_steps[static_cast<size_t>(emit(op, saturate, srcs))].dst[0];
    }

    // Expects a modifier other than kPsModNone; source() asks only in that case.
    static PsStepOp modifierOp(uint8_t mod)
    {
        return mod == kPsModNeg ? PsStepOp::Neg : (mod == kPsModAbs ? PsStepOp::Abs : PsStepOp::NegAbs);
    }

    // The value a source gives in channel `ch` of the instruction, without
    // its modifier when `raw`.
    int source(const PsSrc& s, int ch, bool raw = false)
    {
        const int comp = s.swizzle[ch] & 3;
        const uint8_t mod = raw ? uint8_t{kPsModNone} : s.mod;
        int id;
        switch (s.file) {
        case PsFile::Temp:
            id = current(s.index, comp);
            break;
        case PsFile::Const: {
            // The modifier travels with the row, so this returns early and skips the modifier step
            // at the end.
            PsFixedRow row;
            row.fromConstant = true;
            row.index = static_cast<uint8_t>(s.index);
            row.channel = static_cast<uint8_t>(comp);
            row.mod = mod;
            return fixedRow(row);
        }
        case PsFile::Literal:
            return literal(applyModifier(m_program.literals[s.index][static_cast<size_t>(comp)], mod));
        case PsFile::Color:
            if (s.index != 0)
                return literal(applyModifier(0.0f, mod)); // v1: no specular colour
            // A literal here lets emitValue() remove work: texture · v0 becomes texture · 1, which
            // costs no step at all.
            if (m_whiteDiffuse)
                return literal(applyModifier(1.0f, mod));
            id = input(comp);
            break;
        default: // PsFile::TexCoord
            // Pixels carry just two coordinates per set. The third reads as 0 and the fourth as 1,
            // and a set beyond the planned ones reads as (0, 0, 0, 1).
            if (s.index >= kPsPlanTexSets || comp >= 2)
                return literal(applyModifier(comp == 3 ? 1.0f : 0.0f, mod));
            // Set 1, channel 1 gives input 4 + 2 + 1 = 7.
            id = input(4 + 2 * s.index + comp);
            break;
        }
        return mod == kPsModNone ? id : emitValue(modifierOp(mod), false, {id});
    }

    // Whether source k is a negated register (so that a + (−b) can be a − b).
    static bool negatedRegister(const PsSrc& s)
    {
        // Constants and literals are left out because their sign is already in the fixed row, so
        // there is no Neg step to save.
        return s.mod == kPsModNeg && (s.file == PsFile::Temp || s.file == PsFile::Color || s.file == PsFile::TexCoord);
    }

    // Adds the steps of one instruction, then points the written channels of its destination at
    // the new values. A result left at -1 means the channel was not worked out and keeps its old
    // value.
    void instruction(const PsInstr& in)
    {
        int result[4] = {-1, -1, -1, -1};
        const bool sat = in.saturate;
        switch (in.op) {
        case PsOp::Kill:
            for (int c = 0; c < 4; ++c) {
                if (in.mask & (1u << c)) {
                    // Pushed directly instead of through emit(), since a kill has no result to
                    // share. Each channel in the mask gets its own step, and there is no
                    // destination to update afterwards.
                    DraftStep s;
                    s.op = PsStepOp::Kill;
                    s.src[0] = source(in.src[0], c);
                    m_steps.push_back(s);
                }
            }
            return;
        case PsOp::Dp2Add:
        case PsOp::Dp3:
        case PsOp::Dp4: {
            // Builds the sum as a chain: Dp3 is one Mul and two Mad steps. Only the last link may
            // saturate. For products 0.9, 0.9 and -1 the sum is 0.8, but clamping at each link
            // would give 0.9, 1 and then 0.
            const int len = in.op == PsOp::Dp4 ? 4 : (in.op == PsOp::Dp3 ? 3 : 2);
            const bool add = in.op == PsOp::Dp2Add;
            int d = emitValue(PsStepOp::Mul, sat && len == 1, {source(in.src[0], 0), source(in.src[1], 0)});
            for (int c = 1; c < len; ++c)
                d = emitValue(PsStepOp::Mad, sat && !add && c == len - 1, {source(in.src[0], c), source(in.src[1], c), d});
            if (add)
                d = emitValue(PsStepOp::Add, sat, {d, source(in.src[2], 0)});
            // All four channels share the one sum; the write mask is applied at the end.
            for (int c = 0; c < 4; ++c)
                result[c] = d;
            break;
        }
        case PsOp::Crs:
            for (int c = 0; c < 3; ++c) {
                // For x (c = 0) this gives j = 1 and k = 2, so the operands are a.y, b.z, a.z and
                // b.y, the two products of a.y·b.z - a.z·b.y. The fourth channel is never written.
                const int j = (c + 1) % 3, k = (c + 2) % 3;
                if (in.mask & (1u << c))
                    result[c] = emitValue(PsStepOp::Crs, sat,
                                          {source(in.src[0], j), source(in.src[1], k), source(in.src[0], k),
                                           source(in.src[1], j)});
            }
            break;
        case PsOp::Nrm: {
            // The factor comes from x, y and z once and is shared by the channels, w included when
            // the mask has it.
            const int f = emitValue(PsStepOp::NrmFactor, false,
                                    {source(in.src[0], 0), source(in.src[0], 1), source(in.src[0], 2)});
            for (int c = 0; c < 4; ++c) {
                if (in.mask & (1u << c))
                    result[c] = emitValue(PsStepOp::Mul, sat, {source(in.src[0], c), f});
            }
            break;
        }
        case PsOp::Tex:
        case PsOp::TexBias:
        case PsOp::TexProj: {
            const int u = source(in.src[0], 0), v = source(in.src[0], 1);
            // Without projection the third operand stays -1, which also keeps a plain and a
            // projected lookup at the same coordinates from being merged.
            const int w = in.op == PsOp::TexProj ? source(in.src[0], 3) : -1;
            // Samples lie in 0..1, so saturating them changes nothing.
            const DraftStep& s = m_steps[static_cast<size_t>(emit(PsStepOp::Tex, false, {u, v, w}, in.sampler))];
            // All four channels are handed over whatever the mask says; the ones not written are
            // dropped later as unread.
            for (int c = 0; c < 4; ++c)
                result[c] = s.dst[c];
            break;
        }
        case PsOp::Mov:
            for (int c = 0; c < 4; ++c) {
                if (in.mask & (1u << c)) {
                    const int a = source(in.src[0], c);
                    result[c] = sat ? emitValue(PsStepOp::Sat, false, {a}) : a;
                }
            }
            break;
        default: {
            PsStepOp op = PsStepOp::Add;
            const bool known = elementwiseOp(in.op, op);
            for (int c = 0; c < 4; ++c) {
                if (!(in.mask & (1u << c)))
                    continue;
                if (!known) {
                    result[c] = literal(0.0f);
                } else if (op == PsStepOp::Add && in.srcCount > 1 && negatedRegister(in.src[1])) {
                    // The source is fetched raw because Sub already supplies the minus: 5 + (-2)
                    // becomes 5 - 2. With its modifier it would be negated twice, and an extra Neg
                    // step would be emitted.
                    result[c] = emitValue(PsStepOp::Sub, sat, {source(in.src[0], c), source(in.src[1], c, true)});
                } else if (in.srcCount >= 3) {
                    result[c] = emitValue(op, sat, {source(in.src[0], c), source(in.src[1], c), source(in.src[2], c)});
                } else if (in.srcCount == 2) {
                    result[c] = emitValue(op, sat, {source(in.src[0], c), source(in.src[1], c)});
                } else {
                    result[c] = emitValue(op, sat, {source(in.src[0], c)});
                }
            }
            break;
        }
        }
        // Sources are all read before the destination changes.
        for (int c = 0; c < 4; ++c) {
            // Channels outside the mask keep pointing at the value they had before.
            if ((in.mask & (1u << c)) && result[c] >= 0)
                m_current[static_cast<size_t>(in.dst) * 4 + static_cast<size_t>(c)] = result[c];
        }
    }

    // A saturation whose source is read nowhere else saturates that
    // source's step instead (same result, one pass less).
    void fuseSaturation(std::vector<uint8_t>& kept, int (&outputs)[4])
    {
        // Counts reads by kept steps and by the outputs. Dropped steps must not count, or they
        // would block a fusion for no reason.
        std::vector<int> uses(m_values.size(), 0);
        for (size_t i = 0; i < m_steps.size(); ++i) {
            if (!kept[i])
                continue;
            for (int id : m_steps[i].src) {
                if (id >= 0)
                    ++uses[static_cast<size_t>(id)];
            }
        }
        for (int id : outputs)
            ++uses[static_cast<size_t>(id)];
        std::vector<int> alias(m_values.size(), -1);
        for (size_t i = 0; i < m_steps.size(); ++i) {
            DraftStep& s = m_steps[i];
            // With a second reader the clamp would leak: if x = 1.5 feeds both a saturation and an
            // addition, the addition must still see 1.5.
            if (!kept[i] || s.op != PsStepOp::Sat || uses[static_cast<size_t>(s.src[0])] != 1)
                continue;
            const Value& v = value(s.src[0]);
            // Inputs and fixed rows have no step that could take over the clamp.
            if (v.kind != ValueKind::Step)
                continue;
            DraftStep& from = m_steps[static_cast<size_t>(v.fixed)];
            // A sample's flag would be shared by four results, so it is left out; a uniform and a
            // per-pixel value are not joined, as their steps run at different times.
            if (from.op == PsStepOp::Tex || from.op == PsStepOp::Kill || from.saturate || v.uniform != value(s.dst[0]).uniform)
                continue;
            from.saturate = true;
            // Whoever read the saturated value must now read the source's value; the ids are
            // replaced below, once all fusions are known.
            alias[static_cast<size_t>(s.dst[0])] = s.src[0];
            kept[i] = 0;
        }
        auto resolve = [&](int& id) {
            // Follows the links to the end, because a saturation of a saturation leaves two: the
            // outer result points at the inner one, which points at the step that was kept.
            while (id >= 0 && alias[static_cast<size_t>(id)] >= 0)
                id = alias[static_cast<size_t>(id)];
        };
        for (size_t i = 0; i < m_steps.size(); ++i) {
            if (kept[i]) {
                for (int& id : m_steps[i].src)
                    resolve(id);
            }
        }
        for (int& id : outputs)
            resolve(id);
    }

    // Drops steps whose results nobody reads and gives every value a row.
    bool allocate(int (&outputs)[4], PsPlan& out, std::string& error)
    {
        const size_t values = m_values.size();
        std::vector<uint8_t> needed(values, 0);
        for (int id : outputs)
            needed[static_cast<size_t>(id)] = 1;
        std::vector<uint8_t> kept(m_steps.size(), 0);
        // Goes backwards because readers always stand after the step they read. By the time a step
        // is judged, all its kept readers have marked their operands, so a dead chain disappears
        // in one pass.
        for (size_t i = m_steps.size(); i-- > 0;) {
            DraftStep& s = m_steps[i];
            // A kill gives no value to read but still decides the pixel's fate, so it is kept
            // unconditionally.
            bool keep = s.op == PsStepOp::Kill;
            // Unread results are cleared one by one: a sample of which only red is used takes one
            // row instead of four.
            for (int& d : s.dst) {
                if (d >= 0 && needed[static_cast<size_t>(d)])
                    keep = true;
                else
                    d = -1;
            }
            if (!keep)
                continue;
            kept[i] = 1;
            for (int id : s.src) {
                if (id >= 0)
                    needed[static_cast<size_t>(id)] = 1;
            }
        }

        const int end = static_cast<int>(m_steps.size());
        // Has to stand between the two passes: it counts reads among kept steps only, and it
        // redirects operands, which would make lifetimes worked out earlier wrong.
        fuseSaturation(kept, outputs);
        std::vector<int> lastUse(values, -1);
        for (int i = 0; i < end; ++i) {
            if (!kept[static_cast<size_t>(i)])
                continue;
            for (int id : m_steps[static_cast<size_t>(i)].src) {
                if (id >= 0)
                    lastUse[static_cast<size_t>(id)] = i;
            }
        }
        // `end` lies past the last step, so no step index matches it and the rows of the outputs
        // are never given away.
        for (int id : outputs)
            lastUse[static_cast<size_t>(id)] = end;

        // Rows that stay for the draw first: fixed rows that are read, then
        // the results of steps on them only; then the rows of the chunk.
        std::vector<int> row(values, -1);
        out = PsPlan{};
        for (size_t id = 0; id < values; ++id) {
            if (m_values[id].kind == ValueKind::Fixed && needed[id]) {
                // Fixed rows come first, so a row number below out.fixed.size() is also the index
                // into out.fixed.
                row[id] = static_cast<int>(out.fixed.size());
                out.fixed.push_back(m_fixed[static_cast<size_t>(m_values[id].fixed)]);
            }
        }
        int used = static_cast<int>(out.fixed.size());
        // The operands must have their rows already; steps are therefore converted in program
        // order.
        auto makeStep = [&](const DraftStep& s) {
            PsStep step;
            step.op = s.op;
            step.saturate = s.saturate;
            step.sampler = s.sampler;
            for (int k = 0; k < 4; ++k) {
                if (s.src[k] >= 0)
                    step.src[k] = static_cast<uint16_t>(row[static_cast<size_t>(s.src[k])]);
            }
            return step;
        };
        // A kill has no first result and so counts as a per-pixel step, even when it tests a
        // constant.
        auto uniformStep = [&](const DraftStep& s) { return s.dst[0] >= 0 && value(s.dst[0]).uniform; };
        for (int i = 0; i < end; ++i) {
            const DraftStep& s = m_steps[static_cast<size_t>(i)];
            if (!kept[static_cast<size_t>(i)] || !uniformStep(s))
                continue;
            PsStep step = makeStep(s);
            // These rows are numbered upwards and never reused, since they must survive from one
            // chunk to the next.
            row[static_cast<size_t>(s.dst[0])] = used;
            step.dst[0] = static_cast<uint16_t>(used++);
            out.fixedSteps.push_back(step);
        }
        // Rows below this count hold for the whole draw; the ones from here on are rewritten for
        // each chunk.
        out.fixedRowCount = used;

        std::vector<int> freeRows;
        // Reuses the row freed last and opens a new one only when none is free, so `used` ends as
        // the largest number of rows needed.
        auto take = [&] {
            if (!freeRows.empty()) {
                const int r = freeRows.back();
                freeRows.pop_back();
                return r;
            }
            return used++;
        };
        // Inputs get their rows before any step does, because they must be in place when the first
        // step runs.
        for (int which = 0; which < 4 + 2 * kPsPlanTexSets; ++which) {
            const int id = m_inputs[which];
            if (id >= 0 && needed[static_cast<size_t>(id)])
                row[static_cast<size_t>(id)] = take();
        }
        auto release = [&](int id, int at) {
            // Uniform values are passed over because later chunks still read them. For x · x the
            // same id comes twice, and without the mark below its row would be freed twice and
            // given to two values.
            if (id >= 0 && !value(id).uniform && lastUse[static_cast<size_t>(id)] == at && row[static_cast<size_t>(id)] >= 0) {
                freeRows.push_back(row[static_cast<size_t>(id)]);
                lastUse[static_cast<size_t>(id)] = -2; // released once
            }
        };
        for (int i = 0; i < end; ++i) {
            const DraftStep& s = m_steps[static_cast<size_t>(i)];
            if (!kept[static_cast<size_t>(i)] || uniformStep(s))
                continue;
            // Every step reads its sources before it writes (lane by lane or
            // all at once), so a result may take the row of a source that
            // ends here.
            PsStep step = makeStep(s);
            // Freed before the results take their rows. With two fixed rows and diffuse red in row
            // 2, a step that reads red for the last time frees row 2 and writes its own result
            // there, and `used` stays 3.
            for (int id : s.src)
                release(id, i);
            for (int k = 0; k < 4; ++k) {
                if (s.dst[k] >= 0) {
                    const int r = take();
                    row[static_cast<size_t>(s.dst[k])] = r;
                    step.dst[k] = static_cast<uint16_t>(r);
                }
            }
            out.steps.push_back(step);
            // kPsNoRow means no row, so a real row number must stay below it. The same test after
            // the loop covers a program with no per-pixel steps.
            if (used >= kPsNoRow) {
                error = "the program is too large";
                return false;
            }
        }
        for (int c = 0; c < 4; ++c) {
            const int in = m_inputs[c];
            // This is where the input is to be loaded before the first step; a later value may
            // have taken over the same row by the end.
            out.diffuseRows[c] = in >= 0 && row[static_cast<size_t>(in)] >= 0 ? static_cast<uint16_t>(row[static_cast<size_t>(in)]) : kPsNoRow;
        }
        for (int set = 0; set < kPsPlanTexSets; ++set) {
            for (int c = 0; c < 2; ++c) {
                const int in = m_inputs[4 + 2 * set + c];
                out.texCoordRows[set][c] =
                    in >= 0 && row[static_cast<size_t>(in)] >= 0 ? static_cast<uint16_t>(row[static_cast<size_t>(in)]) : kPsNoRow;
            }
        }
        // An output can be a fixed row: a program that only moves a constant to its output needs
        // no step, and these numbers then lie below fixedRowCount.
        for (int c = 0; c < 4; ++c)
            out.outputRows[c] = static_cast<uint16_t>(row[static_cast<size_t>(outputs[c])]);
        out.rowCount = used;
        if (used >= kPsNoRow) {
            error = "the program is too large";
            return false;
        }
        return true;
    }

    // Held by reference, so the program must outlive the planner.
    const PsProgram& m_program;
    const bool m_whiteDiffuse;
    std::vector<int> m_current; // value of each temp channel
    // Indexed by value id; m_current, m_inputs and the operands of m_steps all hold such ids.
    std::vector<Value> m_values;
    std::vector<PsFixedRow> m_fixed;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, int> m_fixedIds;
    std::map<std::tuple<int, bool, uint8_t, int, int, int, int>, int> m_equal; // step → index
    // Kept in program order, on which the backward and forward passes of allocate() depend.
    std::vector<DraftStep> m_steps;
    // Every entry needs its own -1, because one left out would start as 0, which is a valid value
    // id.
    int m_inputs[4 + 2 * kPsPlanTexSets] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

} // namespace

// Makes the normal plan and, if the program reads the diffuse colour, a shorter or equal one for
// draws where that colour is opaque white. On false a plan may be partly filled, so the return
// value decides whether it can be used.
bool planPixelProgram(PsProgram& program, std::string& error)
{
    // The plan is written into the same object the planner reads from; this works because planning
    // reads the code, literals and register numbers but never the plans.
    if (!Planner(program, false).plan(program.plan, error))
        return false;
    // Cleared first, so planning a program again leaves nothing of an earlier white plan behind.
    program.whitePlan = PsPlan{};
    program.hasWhitePlan = (program.colorsUsed & 1u) != 0;
    return !program.hasWhitePlan || Planner(program, true).plan(program.whitePlan, error);
}

} // namespace platform::d3d9detail
