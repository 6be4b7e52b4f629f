// SPIR-V of a fragment shader (as the HLSL compiler writes it) into a
// register program.
//
// The translation runs the entry function once, in block order, and inlines
// every call. Branches become predication: each block has a predicate (a 0/1
// value, or none for "always"), a store made under a predicate keeps the old
// value where it is 0, and a phi picks its incoming value by the predicates of
// the edges. Variables are renamed on each store, so a loaded value is a view
// of a register (with a swizzle) and costs no instruction. Loops are refused.
//
// Inputs are matched by their semantic (the compiler decorates them):
// COLOR0/COLOR1 are v0/v1, TEXCOORDn is tn. A uniform's constant register is
// its member offset / 16 (the compiler lays the uniforms out so).

#include "Platform/D3D9/D3D9PixelProgram.h"

#include <spirv/unified1/GLSL.std.450.h>
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace platform::d3d9detail {

namespace {

// Counts instructions after inlining, so a helper called three times counts three times. emit()
// refuses the shader once this many are in the list.
constexpr size_t kMaxInstructions = 1024;
// The entry function runs at depth 0 and each inlined call adds 1. A function that calls itself,
// directly or through others, has no end when inlined, and this bound is what stops it.
constexpr int kMaxCallDepth = 16;

// One record serves the different type declarations, so which fields hold something depends on
// kind: element is the component type of a vector but the pointee of a pointer, and members is
// filled for structs. Matrices and arrays are stored as Other, which lets a module declare them;
// compsOf() then gives 0 for them and the code that needs a value of that type refuses.
struct Type {
    enum Kind { Void, Bool, Int, Float, Vector, Struct, Pointer, Image, SampledImage, Sampler, Function, Other };
    Kind kind = Other;
    uint32_t count = 1;        // vector size
    uint32_t element = 0;      // vector element / pointee type
    uint32_t storage = 0;      // pointer storage class
    std::vector<uint32_t> members;
};

// A value: a view of a register file with a swizzle, a sampler, or a struct
// of values.
struct Val {
    enum Kind { None, View, Sampler, Struct };
    Kind kind = None;
    PsFile file = PsFile::Literal;
    uint16_t index = 0;
    // Entry c names the register channel that holds component c. A view of .zx of a register has
    // {2, 0, 0, 0} with comps 2; src() ignores the entries past comps and repeats the last valid
    // one.
    uint8_t swz[4] = {0, 1, 2, 3};
    uint8_t comps = 0;
    uint8_t sampler = 0;
    std::vector<Val> members;
    bool isInt = false;
    std::optional<double> constant; // a scalar constant's value (indices)
};

// A pointer: a variable and a path of constant indices into it.
struct Ptr {
    uint32_t var = 0;
    std::vector<uint32_t> path;
};

// Offsets are word positions in the whole module, not in the function. An end of 0 means that no
// terminator was met, which callFunction() refuses before it walks the block.
struct Block {
    uint32_t label = 0;
    size_t begin = 0, end = 0; // instruction offsets (words) of its body, terminator included
};

struct Function {
    uint32_t id = 0;
    uint32_t resultType = 0;
    std::vector<uint32_t> params;
    std::vector<Block> blocks;
};

// Storage, type and initializer come from the scan; value and fresh change while the functions
// run. Because a store replaces value and leaves the old register alone, a view loaded earlier
// keeps the number it had. The one exception is the in-place write in store(), which fresh guards.
struct Variable {
    uint32_t storage = 0;
    uint32_t type = 0; // pointee
    Val value;         // current value (function and private variables, outputs)
    bool fresh = false; // value is a temp no view was handed out of
    uint32_t initializer = 0;
};

// Works in two passes over the same words. scan() collects types, constants, decorations,
// variables and the word range of each block; translate() then walks the entry function and emits
// instructions into the program. Ids are looked up in the member maps, and m_pred carries the
// condition under which the current block runs. The words and the references given here must
// outlive the object, and one object is meant for one run().
class Translator {
public:
    Translator(const uint32_t* words, size_t count, PsProgram& program, std::string& error)
        : m_w(words)
        , m_count(count)
        , m_p(program)
        , m_error(error)
    {
    }

    bool run()
    {
        // refuse() throws a std::string from any depth of the walk, and this is the one place that
        // turns it into a message and a false result. The program may be half filled by then, so
        // the caller must drop it on false.
        try {
            if (!scan())
                return false;
            return translate();
        } catch (const std::string& message) {
            m_error = message;
            return false;
        }
    }

private:
    [[noreturn]] void refuse(const std::string& message) { throw message; }

    // ---- module scan -------------------------------------------------------

    static std::string literalString(const uint32_t* w, size_t words)
    {
        // SPIR-V packs text four bytes to a word, lowest byte first: the word 0x6E69616D reads
        // 'm', 'a', 'i', 'n'. The text ends at its zero byte or after the given words, whichever
        // comes first.
        std::string s;
        for (size_t i = 0; i < words; ++i) {
            for (int b = 0; b < 4; ++b) {
                const char c = static_cast<char>((w[i] >> (8 * b)) & 0xFF);
                if (c == 0)
                    return s;
                s += c;
            }
        }
        return s;
    }

    // A single pass in file order, which is enough because SPIR-V declares types and constants
    // before they are used. Instructions inside function bodies are mostly just stepped over here;
    // they are translated when the function is called, so an unsupported one in a function nobody
    // calls does no harm unless the scan itself refuses it.
    bool scan()
    {
        if (m_count < 5)
            refuse("SPIR-V module too short");
        // The first five words are the module header; instructions follow it.
        size_t i = 5;
        Function* fn = nullptr;
        while (i < m_count) {
            // The high half of the first word is the instruction's length including that word, the
            // low half its opcode. A word 0x0003003E is therefore opcode 0x3E with two operands.
            const uint32_t len = m_w[i] >> 16, op = m_w[i] & 0xFFFF;
            // A length of 0 would keep the loop on the same word for ever. Comparing with m_count
            // - i, rather than adding to i, cannot overflow since i < m_count here.
            if (len == 0 || len > m_count - i)
                refuse("SPIR-V instruction runs past the end");
            const uint32_t* a = m_w + i + 1;
            const uint32_t n = len - 1;
            auto need = [&](uint32_t k) {
                if (n < k)
                    refuse("SPIR-V instruction " + std::to_string(op) + " too short");
            };
            switch (op) {
            case spv::OpEntryPoint:
                need(3);
                // The operands are the execution model, the function's id and then the name, so
                // the text starts at the third operand. Entry points of other stages or names are
                // passed over, and the end of the scan refuses a module in which none matched.
                if (a[0] == spv::ExecutionModelFragment && literalString(a + 2, n - 2) == "main")
                    m_entry = a[1];
                break;
            case spv::OpDecorate:
                need(2);
                if (a[1] == spv::DecorationBinding && n >= 3)
                    m_binding[a[0]] = a[2];
                else if (a[1] == spv::DecorationBuiltIn)
                    m_builtin[a[0]] = true;
                break;
            case spv::OpDecorateString:
                need(3);
                if (a[1] == spv::DecorationUserSemantic)
                    m_semantic[a[0]] = literalString(a + 2, n - 2);
                break;
            case spv::OpMemberDecorate:
                need(3);
                if (a[2] == spv::DecorationOffset && n >= 4)
                    m_offset[{a[0], a[1]}] = a[3];
                break;
            case spv::OpTypeVoid:
                need(1);
                m_types[a[0]].kind = Type::Void;
                break;
            case spv::OpTypeBool:
                need(1);
                m_types[a[0]].kind = Type::Bool;
                break;
            case spv::OpTypeInt:
                need(1);
                m_types[a[0]].kind = Type::Int;
                break;
            case spv::OpTypeFloat:
                need(2);
                if (a[1] != 32)
                    refuse("only 32-bit floats are supported");
                m_types[a[0]].kind = Type::Float;
                break;
            case spv::OpTypeVector: {
                need(3);
                Type& t = m_types[a[0]];
                t.kind = Type::Vector;
                t.element = a[1];
                t.count = a[2];
                if (t.count < 2 || t.count > 4)
                    refuse("vector of unsupported size");
                break;
            }
            case spv::OpTypeStruct: {
                need(1);
                Type& t = m_types[a[0]];
                t.kind = Type::Struct;
                t.members.assign(a + 1, a + n);
                break;
            }
            case spv::OpTypePointer: {
                need(3);
                Type& t = m_types[a[0]];
                t.kind = Type::Pointer;
                t.storage = a[1];
                t.element = a[2];
                break;
            }
            case spv::OpTypeImage:
                need(3);
                if (a[2] != spv::Dim2D)
                    refuse("only two-dimensional textures are supported");
                m_types[a[0]].kind = Type::Image;
                break;
            case spv::OpTypeSampledImage:
                need(1);
                m_types[a[0]].kind = Type::SampledImage;
                break;
            case spv::OpTypeSampler:
                need(1);
                m_types[a[0]].kind = Type::Sampler;
                break;
            case spv::OpTypeFunction:
                need(1);
                m_types[a[0]].kind = Type::Function;
                break;
            case spv::OpTypeMatrix:
            case spv::OpTypeArray:
            case spv::OpTypeRuntimeArray:
                need(1);
                m_types[a[0]].kind = Type::Other;
                break;
            case spv::OpConstant: {
                need(3);
                const Type& t = type(a[0]);
                double v = 0;
                if (t.kind == Type::Float) {
                    float f;
                    std::memcpy(&f, &a[2], 4);
                    v = f;
                } else if (t.kind == Type::Int) {
                    // The word is read as signed whatever the signedness of the type, so
                    // 0xFFFFFFFF becomes -1. As an index that is refused in the access chain.
                    v = static_cast<int32_t>(a[2]);
                } else {
                    refuse("constant of unsupported type");
                }
                // Constants go straight into the program's literal table during the scan, so by
                // the time a function body runs they are ordinary views and need no instruction to
                // load.
                m_values[a[1]] = literal(v, t.kind == Type::Int);
                break;
            }
            case spv::OpConstantTrue:
            case spv::OpConstantFalse:
                need(2);
                m_values[a[1]] = literal(op == spv::OpConstantTrue ? 1.0 : 0.0, false);
                break;
            case spv::OpConstantNull:
                need(2);
                m_values[a[1]] = zeroOf(a[0]);
                break;
            case spv::OpConstantComposite: {
                need(2);
                std::vector<Val> parts;
                for (uint32_t k = 2; k < n; ++k)
                    parts.push_back(value(a[k]));
                m_values[a[1]] = construct(a[0], parts);
                break;
            }
            case spv::OpSpecConstant:
            case spv::OpSpecConstantComposite:
            case spv::OpSpecConstantTrue:
            case spv::OpSpecConstantFalse:
            case spv::OpSpecConstantOp:
                refuse("specialisation constants are not supported");
            case spv::OpVariable: {
                need(3);
                // Variables inside functions are recorded here too, but their value is set when
                // the walk reaches the OpVariable, anew for each inlined call. Those outside a
                // function are also listed in m_globals, which translate() initialises before the
                // entry function runs.
                Variable v;
                v.storage = a[2];
                v.type = type(a[0]).element;
                v.initializer = n >= 4 ? a[3] : 0;
                m_vars[a[1]] = v;
                if (!fn)
                    m_globals.push_back(a[1]);
                break;
            }
            case spv::OpFunction:
                need(2);
                m_functions[a[1]] = Function{a[1], a[0], {}, {}};
                // The pointer stays good while more functions are added, because
                // std::unordered_map does not move its elements when it grows.
                fn = &m_functions[a[1]];
                break;
            case spv::OpFunctionParameter:
                need(2);
                if (!fn)
                    refuse("parameter outside a function");
                fn->params.push_back(a[1]);
                break;
            case spv::OpLabel:
                need(1);
                if (!fn)
                    refuse("label outside a function");
                // The body begins at the word after the label. Its end stays 0 until the
                // terminator is met further on.
                fn->blocks.push_back(Block{a[0], i + len, 0});
                break;
            case spv::OpFunctionEnd:
                fn = nullptr;
                break;
            case spv::OpLoopMerge:
                refuse("loops are not allowed in ps_2_0");
            default:
                break;
            }
            // The end includes the terminator, because successors() finds it as the instruction
            // that finishes exactly at end.
            if (fn && !fn->blocks.empty() && isTerminator(op))
                fn->blocks.back().end = i + len;
            i += len;
        }
        if (m_entry == 0 || !m_functions.count(m_entry))
            refuse("no fragment entry point \"main\"");
        return true;
    }

    static bool isTerminator(uint32_t op)
    {
        switch (op) {
        case spv::OpBranch:
        case spv::OpBranchConditional:
        case spv::OpSwitch:
        case spv::OpReturn:
        case spv::OpReturnValue:
        case spv::OpKill:
        case spv::OpUnreachable:
        case spv::OpTerminateInvocation:
            return true;
        default:
            return false;
        }
    }

    // Refuses an unknown id instead of adding an empty entry, as operator[] would. The returned
    // reference stays valid for the rest of the translation.
    const Type& type(uint32_t id)
    {
        auto it = m_types.find(id);
        if (it == m_types.end())
            refuse("unknown type " + std::to_string(id));
        return it->second;
    }

    // Components of a scalar or vector type; 0 for others.
    uint8_t compsOf(uint32_t typeId)
    {
        const Type& t = type(typeId);
        switch (t.kind) {
        case Type::Bool:
        case Type::Int:
        case Type::Float:
            return 1;
        case Type::Vector:
            return static_cast<uint8_t>(t.count);
        default:
            return 0;
        }
    }

    // ---- values --------------------------------------------------------------

    Val literal(double v, bool isInt)
    {
        Val r = literalVec({static_cast<float>(v), static_cast<float>(v), static_cast<float>(v),
                            static_cast<float>(v)},
                           1);
        r.isInt = isInt;
        r.constant = v;
        return r;
    }

    // Gives the index of an equal row if there is one, else adds a row. The comparison is by bits,
    // so 0.0 and -0.0 are two rows while the same NaN is found again.
    Val literalVec(std::array<float, 4> v, uint8_t comps)
    {
        // Fills the unused channels with the last component so that rows of different width can be
        // shared: the scalar 1 and the vector (1, 1, 1) both become (1, 1, 1, 1). comps must be at
        // least 1 here.
        for (uint8_t c = comps; c < 4; ++c)
            v[c] = v[comps - 1];
        auto& lits = m_p.literals;
        size_t k = 0;
        for (; k < lits.size(); ++k) {
            if (std::memcmp(lits[k].data(), v.data(), sizeof v) == 0)
                break;
        }
        if (k == lits.size()) {
            if (lits.size() >= 1024)
                refuse("too many constants");
            lits.push_back(v);
        }
        Val r;
        r.kind = Val::View;
        r.file = PsFile::Literal;
        r.index = static_cast<uint16_t>(k);
        r.comps = comps;
        return r;
    }

    // Builds the value of a variable without an initializer, of a null constant and of an
    // undefined value. Structs are filled member by member, and a matrix or array inside one is
    // refused. A scalar zero keeps its constant so that it can still serve as an index.
    Val zeroOf(uint32_t typeId)
    {
        const Type& t = type(typeId);
        if (t.kind == Type::Struct) {
            Val s;
            s.kind = Val::Struct;
            for (uint32_t m : t.members)
                s.members.push_back(zeroOf(m));
            return s;
        }
        const uint8_t comps = compsOf(typeId);
        if (comps == 0)
            refuse("value of unsupported type");
        Val v = literalVec({0, 0, 0, 0}, comps);
        if (comps == 1)
            v.constant = 0.0;
        return v;
    }

    // A missing id and an id with an empty value are refused alike. The empty case matters for
    // calls of functions that return nothing. The reference stays valid while other values are
    // added, since the map does not move its elements.
    Val& value(uint32_t id)
    {
        auto it = m_values.find(id);
        if (it == m_values.end() || it->second.kind == Val::None)
            refuse("value " + std::to_string(id) + " is used before it is made");
        return it->second;
    }

    Val view(const Val& v)
    {
        if (v.kind != Val::View)
            refuse("a vector value was expected");
        return v;
    }

    // Component c of a view, as a scalar view.
    static Val component(const Val& v, uint32_t c)
    {
        Val r = v;
        const uint8_t s = v.swz[std::min<uint32_t>(c, 3)];
        for (auto& x : r.swz)
            x = s;
        r.comps = 1;
        r.constant.reset();
        return r;
    }

    // A scalar view repeated over n components.
    static Val broadcast(const Val& v, uint8_t n)
    {
        Val r = component(v, 0);
        r.comps = n;
        return r;
    }

    // Each value gets a temp of its own at first, so the numbers run far past what the device
    // stage keeps. finishPixelProgram() packs them by lifetime later; this limit just bounds the
    // work and keeps the number well inside 16 bits.
    uint16_t newTemp()
    {
        if (m_p.tempCount >= 4000)
            refuse("too many values");
        return static_cast<uint16_t>(m_p.tempCount++);
    }

    static Val tempView(uint16_t t, uint8_t comps)
    {
        Val r;
        r.kind = Val::View;
        r.file = PsFile::Temp;
        r.index = t;
        r.comps = comps;
        return r;
    }

    static PsSrc src(const Val& v, uint8_t mod = kPsModNone)
    {
        PsSrc s;
        s.file = v.file;
        s.index = v.index;
        // Channels past the last component repeat it, so the swizzle is complete whatever the
        // operation reads. A two-component view of .zw becomes {2, 3, 3, 3}, and a scalar in
        // channel 1 becomes {1, 1, 1, 1}.
        for (int c = 0; c < 4; ++c)
            s.swizzle[c] = v.swz[c < v.comps ? c : (v.comps ? v.comps - 1 : 0)];
        s.mod = mod;
        return s;
    }

    void emit(const PsInstr& in)
    {
        if (m_p.code.size() >= kMaxInstructions)
            refuse("the shader is too long");
        m_p.code.push_back(in);
        if (in.op == PsOp::Tex)
            ++m_p.textureCount;
        else
            ++m_p.arithmeticCount;
    }

    // dst = op(srcs) into a new temp of `comps` components.
    Val op(PsOp o, uint8_t comps, std::initializer_list<PsSrc> srcs, bool saturate = false)
    {
        PsInstr in;
        in.op = o;
        in.dst = newTemp();
        in.mask = static_cast<uint8_t>((1u << comps) - 1);
        in.saturate = saturate;
        in.srcCount = static_cast<uint8_t>(srcs.size());
        int k = 0;
        for (const PsSrc& s : srcs)
            in.src[k++] = s;
        emit(in);
        return tempView(in.dst, comps);
    }

    // Widens scalars to n components for componentwise operations.
    static Val fit(const Val& v, uint8_t n) { return v.comps == 1 && n > 1 ? broadcast(v, n) : v; }

    Val binary(PsOp o, const Val& a, const Val& b, uint8_t comps)
    {
        return op(o, comps, {src(fit(view(a), comps)), src(fit(view(b), comps))});
    }

    // A new temp whose components are the listed scalar views.
    Val gather(const std::vector<Val>& scalars)
    {
        const uint8_t comps = static_cast<uint8_t>(scalars.size());
        if (comps == 0 || comps > 4)
            refuse("vector of unsupported size");
        // Views of one register need no instruction.
        bool same = true;
        for (const Val& s : scalars)
            same = same && s.file == scalars[0].file && s.index == scalars[0].index;
        if (same) {
            // Taking z and then x of r5 ends here as r5 with swizzle {2, 0, 0, 0}. The constant is
            // dropped since it belonged to the first scalar alone.
            Val r = scalars[0];
            for (uint8_t c = 0; c < comps; ++c)
                r.swz[c] = scalars[c].swz[0];
            for (uint8_t c = comps; c < 4; ++c)
                r.swz[c] = r.swz[comps - 1];
            r.comps = comps;
            r.constant.reset();
            r.isInt = false;
            return r;
        }
        // Constants fold into one literal.
        bool constant = true;
        for (const Val& s : scalars)
            constant = constant && s.file == PsFile::Literal;
        if (constant) {
            // The numbers are read back through each scalar's swizzle, so parts of vector literals
            // fold as well: 1 and 0.5 from two rows give the new row (1, 0.5, 0.5, 0.5).
            std::array<float, 4> v{};
            for (uint8_t c = 0; c < comps; ++c)
                v[c] = m_p.literals[scalars[c].index][scalars[c].swz[0]];
            return literalVec(v, comps);
        }
        const uint16_t t = newTemp();
        for (uint8_t c = 0; c < comps;) {
            // Consecutive components from one register go in one move.
            uint8_t e = c + 1;
            // float4(v.xyz, 1) takes two moves: mask 0x7 from the register of v, then mask 0x8
            // from the literal. Runs must be adjacent, so a, b, a from two registers takes three.
            while (e < comps && scalars[e].file == scalars[c].file && scalars[e].index == scalars[c].index)
                ++e;
            PsInstr in;
            in.op = PsOp::Mov;
            in.dst = t;
            in.mask = 0;
            in.srcCount = 1;
            in.src[0].file = scalars[c].file;
            in.src[0].index = scalars[c].index;
            for (uint8_t k = c; k < e; ++k) {
                // Destination channel k reads source channel swizzle[k], so the swizzle is filled
                // at the written position and not from 0.
                in.mask |= static_cast<uint8_t>(1u << k);
                in.src[0].swizzle[k] = scalars[k].swz[0];
            }
            emit(in);
            c = e;
        }
        return tempView(t, comps);
    }

    std::vector<Val> scalarsOf(const Val& v)
    {
        std::vector<Val> out;
        for (uint8_t c = 0; c < view(v).comps; ++c)
            out.push_back(component(v, c));
        return out;
    }

    // Struct parts are kept as they are, one per member. Vector parts may be scalars or smaller
    // vectors and are first taken apart into single components, in order.
    Val construct(uint32_t typeId, const std::vector<Val>& parts)
    {
        const Type& t = type(typeId);
        if (t.kind == Type::Struct) {
            Val s;
            s.kind = Val::Struct;
            s.members = parts;
            return s;
        }
        if (t.kind != Type::Vector)
            refuse("composite of unsupported type");
        std::vector<Val> scalars;
        for (const Val& p : parts) {
            for (const Val& s : scalarsOf(p))
                scalars.push_back(s);
        }
        // Makes the list exactly as long as the vector: a short one repeats its last scalar, a
        // long one is cut, and an empty one becomes zeros.
        scalars.resize(t.count, scalars.empty() ? literal(0, false) : scalars.back());
        return gather(scalars);
    }

    // Follows the path through struct members and then into a vector. An empty path returns the
    // value unchanged, its constant included. That is how an int variable set to 2 outside any
    // condition can be loaded again and still be used as an index.
    Val extract(const Val& v, const uint32_t* path, size_t n)
    {
        Val cur = v;
        for (size_t k = 0; k < n; ++k) {
            if (cur.kind == Val::Struct) {
                if (path[k] >= cur.members.size())
                    refuse("member index out of range");
                cur = cur.members[path[k]];
            } else {
                if (path[k] >= view(cur).comps)
                    refuse("component index out of range");
                cur = component(cur, path[k]);
            }
        }
        return cur;
    }

    // v with the part at `path` replaced by `part`.
    Val insert(const Val& v, const uint32_t* path, size_t n, const Val& part)
    {
        if (n == 0)
            return part;
        if (v.kind == Val::Struct) {
            if (path[0] >= v.members.size())
                refuse("member index out of range");
            Val r = v;
            r.members[path[0]] = insert(v.members[path[0]], path + 1, n - 1, part);
            return r;
        }
        if (n != 1 || path[0] >= view(v).comps)
            refuse("component index out of range");
        std::vector<Val> scalars = scalarsOf(v);
        scalars[path[0]] = component(part, 0);
        return gather(scalars);
    }

    // ---- predicates ----------------------------------------------------------

    // pred ? b : a, componentwise, for any value shape.
    Val choose(const Val& pred, const Val& a, const Val& b)
    {
        if (pred.kind == Val::None)
            return b;
        if (a.kind == Val::Struct || b.kind == Val::Struct) {
            if (a.kind != b.kind || a.members.size() != b.members.size())
                refuse("mismatched struct values");
            Val r = a;
            for (size_t k = 0; k < a.members.size(); ++k)
                r.members[k] = choose(pred, a.members[k], b.members[k]);
            return r;
        }
        if (a.kind == Val::Sampler || b.kind == Val::Sampler) {
            if (a.kind == b.kind && a.sampler == b.sampler)
                return a;
            refuse("a sampler chosen by a branch is not supported");
        }
        const uint8_t comps = std::max(view(a).comps, view(b).comps);
        // cmp(-p, a, b): p = 0 keeps a, p = 1 takes b.
        return op(PsOp::Cmp, comps, {src(fit(pred, comps), kPsModNeg), src(fit(a, comps)), src(fit(b, comps))});
    }

    // Multiplication acts as "and" because both sides are 0 or 1. With no outer predicate the
    // condition itself is the result and costs no instruction.
    Val andPred(const Val& p, const Val& cond)
    {
        Val c = component(view(cond), 0);
        if (p.kind == Val::None)
            return c;
        return binary(PsOp::Mul, p, c, 1);
    }

    // Computes 1 - cond, which exchanges 0 and 1. The predicate must be exactly 0 or 1 for this to
    // hold; the comparison steps produce nothing else.
    Val notPred(const Val& cond)
    {
        Val one = literal(1, false);
        return op(PsOp::Add, 1, {src(one), src(component(view(cond), 0), kPsModNeg)});
    }

    Val orPred(const Val& a, const Val& b)
    {
        // If either side is taken by every pixel, so is the union, and the empty value says so.
        // Note that the reverse isn't recognised: max(c, 1 - c) is 1 for every pixel but stays a
        // register.
        if (a.kind == Val::None || b.kind == Val::None)
            return Val{};
        return binary(PsOp::Max, a, b, 1);
    }

    // ---- variables -------------------------------------------------------------

    Variable& variable(uint32_t id)
    {
        auto it = m_vars.find(id);
        if (it == m_vars.end())
            refuse("unknown variable");
        return it->second;
    }

    // Runs each time the walk reaches the variable, so a function inlined twice starts both times
    // from the initializer or zero and doesn't see what the first call left behind.
    void initVariable(uint32_t id)
    {
        Variable& v = variable(id);
        v.value = v.initializer ? value(v.initializer) : zeroOf(v.type);
        v.fresh = false;
    }

    Ptr pointer(uint32_t id)
    {
        auto it = m_ptrs.find(id);
        if (it == m_ptrs.end())
            refuse("unknown pointer");
        return it->second;
    }

    Val inputValue(uint32_t var)
    {
        auto it = m_semantic.find(var);
        if (it == m_semantic.end())
            refuse("an input has no semantic");
        // Semantics are matched without regard to case, so "texcoord1" and "TEXCOORD1" are both
        // t1. The messages below use the text as written.
        std::string s = it->second;
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const uint8_t comps = compsOf(variable(var).type);
        if (comps == 0)
            refuse("input of unsupported type");
        Val r;
        r.kind = Val::View;
        r.comps = comps;
        // Reads the digits after the name. No digits means 0, so COLOR is the same input as
        // COLOR0; anything other than digits is refused.
        auto number = [&](size_t at) {
            if (at == s.size())
                return 0;
            for (size_t k = at; k < s.size(); ++k) {
                if (!std::isdigit(static_cast<unsigned char>(s[k])))
                    refuse("input semantic " + it->second + " is not supported");
            }
            return std::atoi(s.c_str() + at);
        };
        if (s.rfind("COLOR", 0) == 0) {
            const int n = number(5);
            if (n > 1)
                refuse("input semantic " + it->second + " is not supported");
            r.file = PsFile::Color;
            r.index = static_cast<uint16_t>(n);
        } else if (s.rfind("TEXCOORD", 0) == 0) {
            const int n = number(8);
            if (n > 7)
                refuse("input semantic " + it->second + " is not supported");
            r.file = PsFile::TexCoord;
            r.index = static_cast<uint16_t>(n);
        } else {
            refuse("input semantic " + it->second + " is not supported");
        }
        return r;
    }

    // The first path entry picks a member of the uniform block, an optional second one a component
    // of it. Reading a uniform gives a view of the constant register and emits nothing.
    Val uniformValue(uint32_t var, const std::vector<uint32_t>& path)
    {
        const Type& block = type(variable(var).type);
        if (block.kind != Type::Struct || path.empty() || path[0] >= block.members.size())
            refuse("uniforms must be scalars or vectors of the global block");
        const uint32_t member = path[0];
        const uint8_t comps = compsOf(block.members[member]);
        if (comps == 0)
            refuse("uniforms of this type (matrices, arrays) are not supported");
        auto off = m_offset.find({variable(var).type, member});
        const uint32_t offset = off == m_offset.end() ? member * 16 : off->second;
        // Offsets are in bytes, with 16 to a register and 4 to a channel. A float2 at offset 24
        // lies in c1 from channel 2 on, so its swizzle is {2, 3, 3, 3}. A float3 at that offset
        // would need channels 2 to 4 and is refused, since a view covers one register. Without a
        // decorated offset each member is taken to have a register of its own.
        const uint32_t reg = offset / 16, first = (offset % 16) / 4;
        if (reg >= 32 || first + comps > 4)
            refuse("a uniform lies outside the constant registers c0-c31");
        Val r;
        r.kind = Val::View;
        r.file = PsFile::Const;
        r.index = static_cast<uint16_t>(reg);
        r.comps = comps;
        for (int c = 0; c < 4; ++c)
            r.swz[c] = static_cast<uint8_t>(first + std::min<int>(c, comps - 1));
        if (path.size() > 2)
            refuse("uniform access too deep");
        return path.size() == 2 ? extract(r, &path[1], 1) : r;
    }

    // Produces a value without emitting anything: inputs, uniforms and variables are views,
    // textures are sampler numbers. What the storage class allows decides the path taken.
    Val load(uint32_t ptrId)
    {
        const Ptr p = pointer(ptrId);
        Variable& v = variable(p.var);
        switch (v.storage) {
        case spv::StorageClassInput:
            if (m_builtin.count(p.var))
                refuse("built-in inputs (VPOS, VFACE) are not supported");
            return extract(inputValue(p.var), p.path.data(), p.path.size());
        case spv::StorageClassUniform:
            return uniformValue(p.var, p.path);
        case spv::StorageClassUniformConstant: {
            if (!p.path.empty())
                refuse("sampler arrays are not supported");
            const Type::Kind k = type(v.type).kind;
            if (k != Type::SampledImage && k != Type::Image)
                refuse("uniform of unsupported type");
            auto b = m_binding.find(p.var);
            Val s;
            s.kind = Val::Sampler;
            // A missing binding means sampler 0. The number is cut to 255 so that a large binding
            // can't wrap to a small valid one in 8 bits: 256 becomes 255, which is refused when
            // the texture is read, and not 0.
            s.sampler = static_cast<uint8_t>(b == m_binding.end() ? 0 : std::min<uint32_t>(b->second, 255));
            return s;
        }
        case spv::StorageClassFunction:
        case spv::StorageClassPrivate:
        case spv::StorageClassOutput:
            // From here on a view of the variable's register is in use elsewhere, so the next
            // component store has to copy the register instead of changing it under that view.
            v.fresh = false;
            return extract(v.value, p.path.data(), p.path.size());
        default:
            refuse("variables of this storage class are not supported");
        }
    }

    // Two ways to write. Normally the old part is read, chosen against the new one under the
    // current predicate, and the variable is given a new value. If the variable owns its register
    // and a single component is written, that channel is changed directly. Filling a float4
    // component by component thus copies the vector for the first store and takes one instruction
    // for each of the others.
    void store(uint32_t ptrId, const Val& val)
    {
        const Ptr p = pointer(ptrId);
        Variable& v = variable(p.var);
        if (v.storage != spv::StorageClassFunction && v.storage != spv::StorageClassPrivate
            && v.storage != spv::StorageClassOutput)
            refuse("store to a read-only variable");
        // One component of a temp that no view was taken of: write in place.
        if (v.fresh && p.path.size() == 1 && v.value.kind == Val::View && v.value.file == PsFile::Temp
            && p.path[0] < v.value.comps && val.kind == Val::View) {
            const Val part = component(val, 0);
            PsInstr in;
            in.dst = v.value.index;
            in.mask = static_cast<uint8_t>(1u << v.value.swz[p.path[0]]);
            if (m_pred.kind == Val::None) {
                in.op = PsOp::Mov;
                in.srcCount = 1;
                in.src[0] = src(broadcast(part, 4));
            } else {
                // Writes the channel back to itself where the predicate is 0: source 1 is the very
                // channel being written, source 2 the new number.
                in.op = PsOp::Cmp;
                in.srcCount = 3;
                in.src[0] = src(broadcast(m_pred, 4), kPsModNeg);
                in.src[1] = src(broadcast(component(v.value, p.path[0]), 4));
                in.src[2] = src(broadcast(part, 4));
            }
            emit(in);
            return;
        }
        // Temps numbered from here on were made by this store. A value with a lower number is a
        // register that someone else may hold a view of, for instance when gather() found all
        // parts in one existing register.
        const int before = m_p.tempCount;
        const Val old = extract(v.value, p.path.data(), p.path.size());
        const Val next = choose(m_pred, old, val);
        // The predicate is applied to the replaced part alone; the other components are carried
        // over unchanged, so they need no choice.
        v.value = insert(v.value, p.path.data(), p.path.size(), next);
        // Only a temp made by this store is the variable's own.
        v.fresh = v.value.kind == Val::View && v.value.file == PsFile::Temp && !p.path.empty()
                  && v.value.index >= before && v.value.swz[0] == 0 && v.value.swz[1] == 1 && v.value.swz[2] == 2
                  && v.value.swz[3] == 3;
    }

    // ---- instructions ----------------------------------------------------------

    Val extInst(uint32_t resultType, uint32_t inst, const uint32_t* args, uint32_t n)
    {
        const uint8_t comps = compsOf(resultType);
        if (comps == 0)
            refuse("extended instruction of unsupported type");
        auto arg = [&](uint32_t k) -> Val {
            if (k >= n)
                refuse("extended instruction without its operands");
            return view(value(args[k]));
        };
        auto un = [&](PsOp o) { return op(o, comps, {src(fit(arg(0), comps))}); };
        // Picks the operation by width: a plain product for one component, Dp2Add with 0 as the
        // added term for two, and Dp3 or Dp4 above that.
        auto dot = [&](const Val& a, const Val& b) {
            const uint8_t c = a.comps;
            if (c == 1)
                return binary(PsOp::Mul, a, b, 1);
            if (c == 2)
                return op(PsOp::Dp2Add, 1, {src(a), src(b), src(literal(0, false))});
            return op(c == 3 ? PsOp::Dp3 : PsOp::Dp4, 1, {src(a), src(b)});
        };
        switch (inst) {
        case GLSLstd450Trunc:
            return un(PsOp::Trunc);
        case GLSLstd450Round:
        case GLSLstd450RoundEven: {
            Val h = binary(PsOp::Add, arg(0), literal(0.5, false), comps);
            return op(PsOp::Floor, comps, {src(h)});
        }
        case GLSLstd450FAbs:
            return un(PsOp::Abs);
        case GLSLstd450FSign:
            return un(PsOp::Sign);
        case GLSLstd450Floor:
            return un(PsOp::Floor);
        case GLSLstd450Ceil:
            return un(PsOp::Ceil);
        case GLSLstd450Fract:
            return un(PsOp::Frc);
        case GLSLstd450Radians:
            return binary(PsOp::Mul, arg(0), literal(M_PI / 180.0, false), comps);
        case GLSLstd450Degrees:
            return binary(PsOp::Mul, arg(0), literal(180.0 / M_PI, false), comps);
        case GLSLstd450Sin:
            return un(PsOp::Sin);
        case GLSLstd450Cos:
            return un(PsOp::Cos);
        case GLSLstd450Tan: {
            Val s = un(PsOp::Sin), c = un(PsOp::Cos);
            // Takes both functions of the same argument and divides, since there is no tangent
            // step.
            return binary(PsOp::Div, s, c, comps);
        }
        case GLSLstd450Pow:
            return binary(PsOp::Pow, arg(0), arg(1), comps);
        case GLSLstd450Exp: {
            // e^x is 2^(x · log2 e), so the argument is scaled before Exp2. Log below does the
            // reverse: ln x is log2 x · ln 2, scaled after Log2.
            Val x = binary(PsOp::Mul, arg(0), literal(1.4426950408889634, false), comps);
            return op(PsOp::Exp2, comps, {src(x)});
        }
        case GLSLstd450Log: {
            Val l = un(PsOp::Log2);
            return binary(PsOp::Mul, l, literal(0.6931471805599453, false), comps);
        }
        case GLSLstd450Exp2:
            return un(PsOp::Exp2);
        case GLSLstd450Log2:
            return un(PsOp::Log2);
        case GLSLstd450Sqrt:
            return un(PsOp::Sqrt);
        case GLSLstd450InverseSqrt:
            return un(PsOp::Rsq);
        case GLSLstd450FMin:
        case GLSLstd450NMin:
            return binary(PsOp::Min, arg(0), arg(1), comps);
        case GLSLstd450FMax:
        case GLSLstd450NMax:
            return binary(PsOp::Max, arg(0), arg(1), comps);
        case GLSLstd450FClamp:
        case GLSLstd450NClamp: {
            // Only scalars keep their constant, so this short form applies to a scalar clamp.
            // Vector bounds take the max and min below, which give the same result for 0 and 1
            // with one more instruction.
            const Val lo = arg(1), hi = arg(2);
            // saturate() is a clamp to 0..1: one move with the saturate flag.
            if (lo.constant && *lo.constant == 0.0 && hi.constant && *hi.constant == 1.0)
                return op(PsOp::Mov, comps, {src(fit(arg(0), comps))}, true);
            Val m = binary(PsOp::Max, arg(0), lo, comps);
            return binary(PsOp::Min, m, hi, comps);
        }
        case GLSLstd450FMix:
            // The operands change places: mix(x, y, a) is x·(1 − a) + y·a, while Lrp takes the
            // weight first and the value for weight 1 second. mix(2, 6, 0.25) becomes 0.25·6 +
            // 0.75·2 = 3.
            return op(PsOp::Lrp, comps, {src(fit(arg(2), comps)), src(fit(arg(1), comps)), src(fit(arg(0), comps))});
        case GLSLstd450Step:
            // step(edge, x) is 1 where x >= edge, so x goes first.
            return binary(PsOp::Sge, arg(1), arg(0), comps);
        case GLSLstd450SmoothStep: {
            Val e0 = fit(arg(0), comps), e1 = fit(arg(1), comps);
            Val d = op(PsOp::Add, comps, {src(e1), src(e0, kPsModNeg)});
            Val x = op(PsOp::Add, comps, {src(fit(arg(2), comps)), src(e0, kPsModNeg)});
            // t is the position between the edges, held to 0..1 by the saturate flag, and the
            // result is t²·(3 − 2t). With edges 0 and 4 and x = 1, t is 0.25, k is 2.5 and the
            // result 0.0625·2.5 = 0.15625.
            Val t = op(PsOp::Div, comps, {src(x), src(d)}, true);
            Val k = op(PsOp::Mad, comps, {src(t), src(fit(literal(-2, false), comps)), src(fit(literal(3, false), comps))});
            Val t2 = binary(PsOp::Mul, t, t, comps);
            return binary(PsOp::Mul, t2, k, comps);
        }
        case GLSLstd450Fma:
            return op(PsOp::Mad, comps, {src(fit(arg(0), comps)), src(fit(arg(1), comps)), src(fit(arg(2), comps))});
        case GLSLstd450Length: {
            Val a = arg(0);
            if (a.comps == 1)
                return op(PsOp::Abs, 1, {src(a)});
            Val d = dot(a, a);
            return op(PsOp::Sqrt, 1, {src(d)});
        }
        case GLSLstd450Distance: {
            Val a = arg(0), b = arg(1);
            Val diff = op(PsOp::Add, a.comps, {src(a), src(fit(b, a.comps), kPsModNeg)});
            if (diff.comps == 1)
                return op(PsOp::Abs, 1, {src(diff)});
            Val d = dot(diff, diff);
            return op(PsOp::Sqrt, 1, {src(d)});
        }
        case GLSLstd450Cross:
            return op(PsOp::Crs, 3, {src(arg(0)), src(arg(1))});
        case GLSLstd450Normalize: {
            Val a = arg(0);
            // Nrm works on .xyz, so other widths are normalised by hand: the vector times 1 /
            // sqrt(dot(a, a)).
            if (a.comps == 3)
                return op(PsOp::Nrm, 3, {src(a)});
            Val d = dot(a, a);
            Val r = op(PsOp::Rsq, 1, {src(d)});
            return binary(PsOp::Mul, a, r, a.comps);
        }
        case GLSLstd450Reflect: {
            Val i = arg(0), nn = arg(1);
            Val d = dot(nn, i);
            Val d2 = binary(PsOp::Mul, d, literal(-2, false), 1);
            // Gives i − 2·dot(n, i)·n as one multiply-add with the factor −2·dot worked out first.
            // For i = (1, −1) and n = (0, 1) the dot is −1, the factor 2, and the result (1, 1).
            return op(PsOp::Mad, comps, {src(fit(d2, comps)), src(nn), src(i)});
        }
        default:
            refuse("extended instruction " + std::to_string(inst) + " is not supported");
        }
    }

    Val compare(PsOp o, const Val& a, const Val& b, uint8_t comps, bool swap)
    {
        return swap ? binary(o, b, a, comps) : binary(o, a, b, comps);
    }

    // Runs one function body; `args` are the caller's pointers.
    Val callFunction(uint32_t id, const std::vector<Ptr>& args, int depth)
    {
        if (depth > kMaxCallDepth)
            refuse("calls nest too deep (recursion)");
        auto found = m_functions.find(id);
        if (found == m_functions.end() || found->second.blocks.empty())
            refuse("call of an unknown function");
        const Function& fn = found->second;
        if (fn.params.size() != args.size())
            refuse("call with the wrong number of arguments");
        // A parameter becomes another name for the caller's variable. Writes to an out parameter
        // therefore reach the caller directly, with no copy on return.
        for (size_t k = 0; k < args.size(); ++k)
            m_ptrs[fn.params[k]] = args[k];

        // Blocks in an order where every edge goes forward; a back edge is a loop.
        std::unordered_map<uint32_t, size_t> indexOf;
        for (size_t k = 0; k < fn.blocks.size(); ++k) {
            if (fn.blocks[k].end == 0)
                refuse("block without terminator");
            indexOf[fn.blocks[k].label] = k;
        }
        // Steps through the block to its last instruction and reads the target labels from it.
        // Returns and kills have no successors, so their list is empty. A conditional branch with
        // the same target twice lists it twice.
        auto successors = [&](const Block& b) {
            std::vector<size_t> out;
            size_t t = b.begin;
            while (true) {
                const uint32_t len = m_w[t] >> 16;
                if (t + len == b.end)
                    break;
                t += len;
            }
            const uint32_t opc = m_w[t] & 0xFFFF;
            const uint32_t* a = m_w + t + 1;
            const uint32_t n = (m_w[t] >> 16) - 1;
            auto add = [&](uint32_t label) {
                auto it = indexOf.find(label);
                if (it == indexOf.end())
                    refuse("branch to an unknown block");
                out.push_back(it->second);
            };
            if (opc == spv::OpBranch && n >= 1)
                add(a[0]);
            else if (opc == spv::OpBranchConditional && n >= 3) {
                add(a[1]);
                add(a[2]);
            } else if (opc == spv::OpSwitch)
                refuse("switch is not supported");
            return out;
        };
        // 0 means not seen, 1 on the current path, 2 finished. Meeting a 1 means the edge leads
        // back to a block that is still open, which is a loop. This catches loops that carry no
        // OpLoopMerge, the form the scan looks for.
        std::vector<int> state(fn.blocks.size(), 0);
        std::vector<size_t> order;
        std::function<void(size_t)> visit = [&](size_t k) {
            state[k] = 1;
            for (size_t s : successors(fn.blocks[k])) {
                if (state[s] == 1)
                    refuse("loops are not allowed in ps_2_0");
                if (state[s] == 0)
                    visit(s);
            }
            state[k] = 2;
            order.push_back(k);
        };
        visit(0);
        // A block is added after everything it leads to, so the reversed list has every block
        // behind all its predecessors, and their edge predicates are known when it runs. Blocks
        // that can't be reached from the first one are not in the list and emit nothing.
        std::reverse(order.begin(), order.end());

        const Val entryPred = m_pred;
        std::map<std::pair<size_t, size_t>, Val> edges;
        // Built from the ordered blocks only, so each entry has its edge stored by the time it is
        // read with edges.at() below.
        std::vector<std::vector<size_t>> preds(fn.blocks.size());
        for (size_t k : order) {
            for (size_t s : successors(fn.blocks[k]))
                preds[s].push_back(k);
        }
        Val result;
        bool haveResult = false;
        for (size_t k : order) {
            const Block& b = fn.blocks[k];
            if (k == 0) {
                m_pred = entryPred;
            } else {
                bool first = true;
                // A block runs where any edge into it was taken. After an if/else on c without an
                // outer condition this is max(c, 1 − c), a register that holds 1, and not the
                // empty predicate. Stores behind the join are therefore still made with a cmp.
                for (size_t from : preds[k]) {
                    const Val& e = edges.at({from, k});
                    m_pred = first ? e : orPred(m_pred, e);
                    first = false;
                }
            }
            const Val blockPred = m_pred;
            size_t t = b.begin;
            while (t < b.end) {
                const uint32_t len = m_w[t] >> 16, opc = m_w[t] & 0xFFFF;
                const uint32_t* a = m_w + t + 1;
                const uint32_t n = len - 1;
                if (opc == spv::OpBranch) {
                    edges[{k, indexOf.at(a[0])}] = blockPred;
                } else if (opc == spv::OpBranchConditional) {
                    const size_t tk = indexOf.at(a[1]), fk = indexOf.at(a[2]);
                    if (tk == fk) {
                        // Both ways lead to the same block, so the condition makes no difference
                        // and the edge simply inherits the block's predicate.
                        edges[{k, tk}] = blockPred;
                    } else {
                        const Val& c = value(a[0]);
                        // Splits the block's predicate in two: with p = 1 and c = 0 the edges get
                        // 0 and 1, with p = 0 both get 0. At most one of them is 1 for any pixel,
                        // which the phi and the function result rely on.
                        edges[{k, tk}] = andPred(blockPred, c);
                        edges[{k, fk}] = andPred(blockPred, notPred(c));
                    }
                } else if (opc == spv::OpReturnValue) {
                    if (n < 1)
                        refuse("return without value");
                    const Val& v = value(a[0]);
                    // The first return met is taken without a test, and each later one replaces it
                    // where its own block ran. For "if (c) return a; return b;" with a met first
                    // this is cmp(-p, a, b), p being the predicate of the second return. A pixel
                    // passes through one return, so the order of the blocks doesn't matter.
                    result = haveResult ? choose(blockPred, result, v) : v;
                    haveResult = true;
                } else if (opc == spv::OpKill || opc == spv::OpTerminateInvocation) {
                    PsInstr in;
                    in.op = PsOp::Kill;
                    in.mask = 1;
                    in.srcCount = 1;
                    // Kill discards where the source is below 0. Under a predicate the negated
                    // value is -1 for pixels that got here and -0, which is not below 0, for the
                    // rest. Without one the literal -1 discards every pixel.
                    in.src[0] = blockPred.kind == Val::None ? src(literal(-1, false)) : src(blockPred, kPsModNeg);
                    emit(in);
                } else if (opc == spv::OpPhi) {
                    Val v;
                    // The operands are pairs of a value and the block it comes from. The first
                    // value is the starting point and needs no test, since a pixel that came by
                    // none of the other edges came by that one. Two incoming values cost one cmp
                    // per phi.
                    for (uint32_t q = 2; q + 1 < n; q += 2) {
                        const Val& in = value(a[q]);
                        auto e = edges.find({indexOf.at(a[q + 1]), k});
                        if (e == edges.end())
                            refuse("phi from a block that does not branch here");
                        v = v.kind == Val::None ? in : choose(e->second, v, in);
                    }
                    m_values[a[1]] = v;
                } else {
                    instruction(opc, a, n, depth);
                }
                t += len;
            }
        }
        // The walk leaves m_pred at the last block's condition. Without this the caller's
        // remaining stores would be made under a condition from inside the called function.
        m_pred = entryPred;
        if (!haveResult && type(fn.resultType).kind != Type::Void)
            refuse("function returns no value");
        return result;
    }

    // Translates one instruction that is neither a branch, a value return, a kill nor a phi; those
    // need the edges and are handled in callFunction(). For instructions with a result, a[0] is
    // the result type, a[1] the result id, and the operands start at a[2]. Booleans and integers
    // are held as floats, so their operations use the same steps as float ones.
    void instruction(uint32_t opc, const uint32_t* a, uint32_t n, int depth)
    {
        auto need = [&](uint32_t k) {
            if (n < k)
                refuse("SPIR-V instruction " + std::to_string(opc) + " too short");
        };
        auto res = [&](Val v) { m_values[a[1]] = std::move(v); };
        auto comps = [&]() {
            const uint8_t c = compsOf(a[0]);
            if (c == 0)
                refuse("operation on an unsupported type");
            return c;
        };
        switch (opc) {
        case spv::OpNop:
        case spv::OpLine:
        case spv::OpNoLine:
        case spv::OpSelectionMerge:
        case spv::OpName:
        case spv::OpUnreachable:
        case spv::OpReturn:
            return;
        case spv::OpVariable:
            need(3);
            initVariable(a[1]);
            m_ptrs[a[1]] = Ptr{a[1], {}};
            return;
        case spv::OpLoad:
            need(3);
            res(load(a[2]));
            return;
        case spv::OpStore:
            need(2);
            store(a[0], value(a[1]));
            return;
        case spv::OpAccessChain:
        case spv::OpInBoundsAccessChain: {
            need(3);
            // Starts from a copy of the base pointer's path, so a chain built on another chain, or
            // on a parameter, ends at the right part of the original variable. Nothing is emitted:
            // the path is resolved when the pointer is loaded or stored through.
            Ptr p = pointer(a[2]);
            for (uint32_t k = 3; k < n; ++k) {
                const Val& idx = value(a[k]);
                // The index must still carry its constant. A literal does, as does a variable that
                // was given one outside any condition, but the sum of two literals is a temp and
                // is refused.
                if (!idx.constant || *idx.constant < 0)
                    refuse("indexing by a computed value is not allowed in ps_2_0");
                p.path.push_back(static_cast<uint32_t>(*idx.constant));
            }
            m_ptrs[a[1]] = p;
            return;
        }
        case spv::OpFunctionCall: {
            need(3);
            std::vector<Ptr> args;
            for (uint32_t k = 3; k < n; ++k)
                args.push_back(pointer(a[k]));
            Val r = callFunction(a[2], args, depth + 1);
            // A function without a result gives an empty value. It isn't recorded.
            if (r.kind != Val::None)
                res(r);
            return;
        }
        case spv::OpCopyObject:
            need(3);
            res(value(a[2]));
            return;
        case spv::OpUndef:
            need(2);
            // Any number would do for an undefined value. Zero is chosen as a literal so that
            // reading it is never a read of an unwritten register.
            res(zeroOf(a[0]));
            return;
        case spv::OpCompositeConstruct: {
            need(2);
            std::vector<Val> parts;
            for (uint32_t k = 2; k < n; ++k)
                parts.push_back(value(a[k]));
            res(construct(a[0], parts));
            return;
        }
        case spv::OpCompositeExtract:
            need(3);
            res(extract(value(a[2]), a + 3, n - 3));
            return;
        case spv::OpCompositeInsert:
            need(4);
            res(insert(value(a[3]), a + 4, n - 4, value(a[2])));
            return;
        case spv::OpVectorShuffle: {
            need(4);
            const Val v1 = view(value(a[2])), v2 = view(value(a[3]));
            std::vector<Val> scalars;
            for (uint32_t k = 4; k < n; ++k) {
                // Indices count through both vectors as if joined: with three components in the
                // first, index 4 is component 1 of the second. The index of all ones means that
                // the component is undefined, and 0 is used.
                const uint32_t c = a[k];
                if (c == 0xFFFFFFFFu)
                    scalars.push_back(literal(0, false));
                else if (c < v1.comps)
                    scalars.push_back(component(v1, c));
                else if (c - v1.comps < v2.comps)
                    scalars.push_back(component(v2, c - v1.comps));
                else
                    refuse("shuffle index out of range");
            }
            res(gather(scalars));
            return;
        }
        case spv::OpFNegate:
        case spv::OpSNegate:
            need(3);
            // A value has no place for a sign, as the modifier exists on instruction sources only,
            // so a negation takes a move of its own.
            res(op(PsOp::Mov, comps(), {src(view(value(a[2])), kPsModNeg)}));
            return;
        case spv::OpFAdd:
        case spv::OpIAdd:
            need(4);
            res(binary(PsOp::Add, value(a[2]), value(a[3]), comps()));
            return;
        case spv::OpFSub:
        case spv::OpISub: {
            need(4);
            const uint8_t c = comps();
            res(op(PsOp::Add, c, {src(fit(view(value(a[2])), c)), src(fit(view(value(a[3])), c), kPsModNeg)}));
            return;
        }
        case spv::OpFMul:
        case spv::OpIMul:
        case spv::OpVectorTimesScalar:
            need(4);
            res(binary(PsOp::Mul, value(a[2]), value(a[3]), comps()));
            return;
        case spv::OpFDiv:
            need(4);
            res(binary(PsOp::Div, value(a[2]), value(a[3]), comps()));
            return;
        case spv::OpFMod:
        case spv::OpFRem:
            need(4);
            res(binary(PsOp::Fmod, value(a[2]), value(a[3]), comps()));
            return;
        case spv::OpDot: {
            need(4);
            const Val x = view(value(a[2])), y = view(value(a[3]));
            if (x.comps == 2)
                res(op(PsOp::Dp2Add, 1, {src(x), src(y), src(literal(0, false))}));
            else
                res(op(x.comps == 3 ? PsOp::Dp3 : PsOp::Dp4, 1, {src(x), src(y)}));
            return;
        }
        case spv::OpConvertFToS:
        case spv::OpConvertFToU:
            need(3);
            // Integers live in float registers as whole numbers, so conversion to integer is just
            // dropping the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
            res(op(PsOp::Trunc, comps(), {src(view(value(a[2])))}));
            return;
        case spv::OpConvertSToF:
        case spv::OpConvertUToF: {
            need(3);
            // The register already holds the right float. The value stays the same view, and no
            // instruction is needed.
            Val v = value(a[2]);
            v.isInt = false;
            res(v);
            return;
        }
        case spv::OpFOrdLessThan:
        case spv::OpFUnordLessThan:
        case spv::OpSLessThan:
            need(4);
            res(compare(PsOp::Slt, value(a[2]), value(a[3]), comps(), false));
            return;
        case spv::OpFOrdGreaterThan:
        case spv::OpFUnordGreaterThan:
        case spv::OpSGreaterThan:
            need(4);
            // There is no "greater than" step, so a > b is made as b < a. In the same way a <= b
            // below is b >= a.
            res(compare(PsOp::Slt, value(a[2]), value(a[3]), comps(), true));
            return;
        case spv::OpFOrdLessThanEqual:
        case spv::OpFUnordLessThanEqual:
        case spv::OpSLessThanEqual:
            need(4);
            res(compare(PsOp::Sge, value(a[2]), value(a[3]), comps(), true));
            return;
        case spv::OpFOrdGreaterThanEqual:
        case spv::OpFUnordGreaterThanEqual:
        case spv::OpSGreaterThanEqual:
            need(4);
            res(compare(PsOp::Sge, value(a[2]), value(a[3]), comps(), false));
            return;
        case spv::OpFOrdEqual:
        case spv::OpFUnordEqual:
        case spv::OpIEqual:
        case spv::OpLogicalEqual:
            need(4);
            res(compare(PsOp::Seq, value(a[2]), value(a[3]), comps(), false));
            return;
        case spv::OpFOrdNotEqual:
        case spv::OpFUnordNotEqual:
        case spv::OpINotEqual:
        case spv::OpLogicalNotEqual:
            need(4);
            res(compare(PsOp::Sne, value(a[2]), value(a[3]), comps(), false));
            return;
        case spv::OpLogicalAnd:
            need(4);
            // With truth values of 0 and 1 the product is "and", the maximum "or", and 1 − x
            // "not".
            res(binary(PsOp::Mul, value(a[2]), value(a[3]), comps()));
            return;
        case spv::OpLogicalOr:
            need(4);
            res(binary(PsOp::Max, value(a[2]), value(a[3]), comps()));
            return;
        case spv::OpLogicalNot: {
            need(3);
            const uint8_t c = comps();
            res(op(PsOp::Add, c, {src(fit(literal(1, false), c)), src(view(value(a[2])), kPsModNeg)}));
            return;
        }
        case spv::OpSelect: {
            need(5);
            const uint8_t c = comps();
            const Val cond = fit(view(value(a[2])), c);
            // The false value stands before the true one because cmp takes its second source where
            // the negated condition is >= 0, that is, where the condition is 0. A scalar condition
            // is widened to choose whole vectors.
            res(op(PsOp::Cmp, c, {src(cond, kPsModNeg), src(fit(view(value(a[4])), c)), src(fit(view(value(a[3])), c))}));
            return;
        }
        case spv::OpAny:
        case spv::OpAll: {
            need(3);
            const Val v = view(value(a[2]));
            Val acc = component(v, 0);
            // Folds the components one by one: for (1, 0, 1) the maximum gives 1 for any, the
            // minimum 0 for all. A single component comes back without an instruction.
            for (uint8_t c = 1; c < v.comps; ++c)
                acc = binary(opc == spv::OpAny ? PsOp::Max : PsOp::Min, acc, component(v, c), 1);
            res(acc);
            return;
        }
        case spv::OpExtInst:
            need(4);
            res(extInst(a[0], a[3], a + 4, n - 4));
            return;
        case spv::OpSampledImage: {
            need(4);
            Val s = value(a[2]);
            if (s.kind != Val::Sampler)
                refuse("sampled image of an unknown texture");
            res(s);
            return;
        }
        case spv::OpImageSampleImplicitLod:
        case spv::OpImageSampleExplicitLod:
        case spv::OpImageSampleProjImplicitLod:
        case spv::OpImageSampleProjExplicitLod: {
            need(4);
            const Val& s = value(a[2]);
            if (s.kind != Val::Sampler)
                refuse("texture read without a sampler");
            // Checked at the read and not at the load, so a shader may declare a texture on a
            // higher sampler as long as it doesn't read it.
            if (s.sampler >= kPsSamplers)
                refuse("sampler s" + std::to_string(s.sampler) + ": the device has " + std::to_string(kPsSamplers)
                       + " samplers");
            Val coord = view(value(a[3]));
            const bool proj = opc == spv::OpImageSampleProjImplicitLod || opc == spv::OpImageSampleProjExplicitLod;
            // A projected read needs a divisor behind the two coordinates, hence three components
            // at least.
            if (coord.comps < (proj ? 3 : 2))
                refuse("texture coordinates too short");
            PsInstr in;
            in.op = proj ? PsOp::TexProj : PsOp::Tex;
            in.dst = newTemp();
            in.mask = 0xF;
            in.sampler = s.sampler;
            in.srcCount = 1;
            in.src[0] = src(coord);
            if (proj)
                in.src[0].swizzle[3] = coord.swz[coord.comps - 1];
            emit(in);
            const uint8_t c = comps();
            // The step writes all four channels of its temp. The view is then narrowed to the
            // width of the result type.
            Val r = tempView(in.dst, 4);
            r.comps = c;
            res(r);
            return;
        }
        case spv::OpDPdx:
        case spv::OpDPdy:
        case spv::OpFwidth:
        case spv::OpDPdxFine:
        case spv::OpDPdyFine:
        case spv::OpDPdxCoarse:
        case spv::OpDPdyCoarse:
            refuse("derivatives are not allowed in ps_2_0");
        case spv::OpMatrixTimesVector:
        case spv::OpVectorTimesMatrix:
        case spv::OpMatrixTimesMatrix:
        case spv::OpMatrixTimesScalar:
        case spv::OpTranspose:
            refuse("matrices are not supported");
        default:
            refuse("SPIR-V instruction " + std::to_string(opc) + " is not supported");
        }
    }

    // Sets up the globals, runs the entry function from its first block, and then finds the output
    // variable whose value is the pixel's colour. The globals must come first, since the body may
    // load from them or store part of them before anything else has given them a value.
    bool translate()
    {
        for (uint32_t g : m_globals) {
            Variable& v = variable(g);
            // Every global gets a pointer with an empty path, so that loads, stores and access
            // chains can start from its id. Inputs and uniforms need no value here; load() works
            // theirs out when they are read.
            m_ptrs[g] = Ptr{g, {}};
            if (v.storage == spv::StorageClassPrivate || v.storage == spv::StorageClassOutput)
                initVariable(g);
        }
        callFunction(m_entry, {}, 0);
        // The colour output: an output variable with a colour semantic, or the
        // only output there is.
        std::optional<uint32_t> colour;
        int outputs = 0;
        for (uint32_t g : m_globals) {
            const Variable& v = variable(g);
            if (v.storage != spv::StorageClassOutput)
                continue;
            ++outputs;
            auto s = m_semantic.find(g);
            std::string name = s == m_semantic.end() ? "" : s->second;
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (name.rfind("DEPTH", 0) == 0 || name == "SV_DEPTH")
                refuse("depth output is not supported");
            // An output with a colour semantic wins over one without. Any other semantic is
            // refused, even where a colour output exists too.
            if (name == "COLOR" || name == "COLOR0" || name == "SV_TARGET" || name == "SV_TARGET0")
                colour = g;
            else if (!name.empty())
                refuse("output " + name + ": the device has one render target");
            else if (!colour)
                colour = g;
        }
        // An output without a semantic is accepted only when it is the sole one; among several
        // there would be no telling which is the colour.
        if (!colour || (outputs > 1 && !m_semantic.count(*colour)))
            refuse("no colour output");
        const Val out = view(variable(*colour).value);
        if (out.comps != 4)
            refuse("the colour output must have four components");
        // The output's value may be a swizzled view, an input or a literal, while the program
        // names its result by a temp number alone. The last move brings the four components in
        // order into a temp of their own.
        m_p.output = newTemp();
        PsInstr in;
        in.op = PsOp::Mov;
        in.dst = m_p.output;
        in.srcCount = 1;
        in.src[0] = src(out);
        emit(in);
        return true;
    }

    const uint32_t* m_w;
    size_t m_count;
    PsProgram& m_p;
    std::string& m_error;

    uint32_t m_entry = 0;
    std::unordered_map<uint32_t, Type> m_types;
    // Keyed by SPIR-V result id. Constants are entered by the scan and stay; ids inside a function
    // are written again on each inlined call.
    std::unordered_map<uint32_t, Val> m_values;
    std::unordered_map<uint32_t, Variable> m_vars;
    // Holds variables, access chains and function parameters alike, each resolved down to the
    // variable it finally refers to.
    std::unordered_map<uint32_t, Ptr> m_ptrs;
    std::unordered_map<uint32_t, Function> m_functions;
    std::vector<uint32_t> m_globals;
    std::unordered_map<uint32_t, uint32_t> m_binding;
    // Used as a set: an id is present if it was decorated as built-in, and load() refuses inputs
    // found here.
    std::unordered_map<uint32_t, bool> m_builtin;
    std::unordered_map<uint32_t, std::string> m_semantic;
    // Byte offset of a struct member, keyed by the struct's type id and the member's index.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_offset;
    Val m_pred; // None: every pixel
};

} // namespace

bool translatePixelShaderSpirv(const uint32_t* words, size_t count, PsProgram& program, std::string& error)
{
    // Starts from an empty program, so nothing of an earlier translation is left in the literals
    // or counters. The result still has one temp per value and no plan; finishPixelProgram() has
    // to check and pack it before it can run.
    program = PsProgram{};
    Translator t(words, count, program, error);
    return t.run();
}

} // namespace platform::d3d9detail
