// ps_2_0 byte code into a register program, and the checks and register
// packing every program passes before the device accepts it.

#include "Platform/D3D9/D3D9PixelProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace platform::d3d9detail {

namespace {

// Turns shader words into a compact register program, or stops at the first rule they break.
// makePixelProgram looks at the first word and hands the shader to the SPIR-V translator or to
// ByteCodeReader, which gathers the instructions, then takes constant definitions, declarations
// and operations in that order. Both routes end in finishPixelProgram, which works only on the
// finished instruction list: it checks ranges and reads of unwritten channels, records what the
// program uses, packs the temporaries into few registers and passes the result to
// planPixelProgram. Until packing, oC0 of the byte code is an ordinary temporary, so later steps
// need no special case for it.
constexpr uint32_t kVersionPs20 = 0xFFFF0200u;
constexpr uint32_t kSpirvMagic = 0x07230203u;

// Token opcodes of the byte code.
enum : uint32_t {
    kOpNop = 0,
    kOpMov = 1,
    kOpAdd = 2,
    kOpSub = 3,
    kOpMad = 4,
    kOpMul = 5,
    kOpRcp = 6,
    kOpRsq = 7,
    kOpDp3 = 8,
    kOpDp4 = 9,
    kOpMin = 10,
    kOpMax = 11,
    kOpExp = 14,
    kOpLog = 15,
    kOpLrp = 18,
    kOpFrc = 19,
    kOpM4x4 = 20,
    kOpM4x3 = 21,
    kOpM3x4 = 22,
    kOpM3x3 = 23,
    kOpM3x2 = 24,
    kOpDcl = 31,
    kOpPow = 32,
    kOpCrs = 33,
    kOpAbs = 35,
    kOpNrm = 36,
    kOpSinCos = 37,
    kOpTexKill = 65,
    kOpTex = 66,
    kOpDef = 81,
    kOpCmp = 88,
    kOpDp2Add = 90,
    kOpComment = 0xFFFE,
    kOpEnd = 0xFFFF,
};

// Register types of parameter tokens.
enum : uint32_t {
    kRegTemp = 0,
    kRegInput = 1,
    kRegConst = 2,
    kRegTexture = 3,
    kRegColorOut = 8,
    kRegDepthOut = 9,
    kRegSampler = 10,
};

constexpr int kPs20Temps = 12;
constexpr int kOutputTemp = kPs20Temps; // oC0 is kept in the temp after r11
constexpr int kPs20Arithmetic = 64;
constexpr int kPs20Texture = 32;

// One instruction split into its parts but not yet checked. params points into the token array
// given to read(), so a Raw must not outlive that array, and count is the number of parameter
// tokens the instruction claimed for itself.
struct Raw {
    uint32_t opcode;
    uint32_t control;
    const uint32_t* params;
    uint32_t count;
};

// The type is stored in two pieces: bits 28-30 give its low three bits, bits 11-12 the upper two.
// For 0x800F0800 the first piece is 0 and the second is 8, so the result is kRegColorOut.
uint32_t regType(uint32_t token)
{
    return ((token >> 28) & 7u) | ((token >> 8) & 0x18u);
}

uint32_t regNumber(uint32_t token)
{
    return token & 0x7FFu;
}

// Takes two unsigned values at most, so formats must stick to %u or %X style conversions. A caller
// may pass fewer, because printf ignores surplus arguments. Text beyond 159 characters is cut off.
std::string fmt(const char* format, unsigned a = 0, unsigned b = 0)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// Serves a single parse: declarations and literals gathered along the way stay in the members, and
// read() is the one entry point. Each check reports through fail(), and the program may be half
// filled when read() returns false.
class ByteCodeReader {
public:
    ByteCodeReader(PsProgram& program, std::string& error)
        : m_program(program)
        , m_error(error)
    {
    }

    bool read(const uint32_t* tokens, size_t count)
    {
        if (count < 2)
            return fail("byte code too short");
        if (tokens[0] != kVersionPs20)
            return fail(fmt("version token 0x%08X is not ps_2_0", tokens[0]));
        // Instructions are collected first because the three passes below each need the whole
        // list.
        std::vector<Raw> raws;
        bool ended = false;
        size_t i = 1;
        while (i < count) {
            const uint32_t tk = tokens[i];
            const uint32_t op = tk & 0xFFFFu;
            if (op == kOpEnd) {
                ended = true;
                break;
            }
            // Comments must be recognised before the tests on the high bits. Their length field
            // covers bits 16-30, so a comment of 0x1000 words has bit 28 set and would otherwise
            // pass for a predicated instruction.
            if (op == kOpComment) {
                const size_t len = (tk >> 16) & 0x7FFFu;
                // i is below count here, so count - i - 1 cannot wrap. It is the number of words
                // left after this token, and comparing against it avoids adding an unchecked
                // length to i.
                if (len > count - i - 1)
                    return fail("comment runs past the end of the byte code");
                i += 1 + len;
                continue;
            }
            // Parameter tokens have bit 31 set and instruction tokens have it clear, so a wrong
            // instruction length shows up here as soon as the walk lands on a parameter.
            if (tk & 0x80000000u)
                return fail(fmt("parameter token 0x%08X where an instruction belongs", tk));
            if (tk & 0x10000000u)
                return fail(fmt("predicated instruction %u is not allowed in ps_2_0", op));
            const uint32_t len = (tk >> 24) & 0xFu;
            if (len > count - i - 1)
                return fail(fmt("instruction %u runs past the end of the byte code", op));
            raws.push_back({op, (tk >> 16) & 0xFFu, tokens + i + 1, len});
            i += 1 + len;
        }
        if (!ended)
            return fail("byte code has no end token");
        // Definitions go first so that source() can tell a literal from a device constant wherever
        // the def stands. If a constant is defined twice, the later def holds for the whole
        // program.
        for (const Raw& r : raws) {
            if (r.opcode == kOpDef && !define(r))
                return false;
        }
        // Declarations go before the operations because source() and texld reject inputs,
        // coordinates and samplers whose bit is not yet set.
        for (const Raw& r : raws) {
            if (r.opcode == kOpDcl && !declare(r))
                return false;
        }
        for (const Raw& r : raws) {
            if (r.opcode != kOpDef && r.opcode != kOpDcl && !instruction(r))
                return false;
        }
        if (m_program.arithmeticCount > kPs20Arithmetic)
            return fail(fmt("%u arithmetic instructions (ps_2_0 allows %u)", m_program.arithmeticCount,
                            kPs20Arithmetic));
        if (m_program.textureCount > kPs20Texture)
            return fail(fmt("%u texture instructions (ps_2_0 allows %u)", m_program.textureCount, kPs20Texture));
        // Thirteen temporaries: r0-r11 at their own numbers and the colour output at index 12.
        // finishPixelProgram later replaces both the count and the output index with packed
        // values.
        m_program.tempCount = kPs20Temps + 1;
        m_program.output = kOutputTemp;
        return true;
    }

private:
    // Returns false so that a check can report and leave in one statement.
    bool fail(std::string message)
    {
        m_error = std::move(message);
        return false;
    }

    // Stores the four numbers as a new literal and remembers its index under the constant's
    // number. Nothing is emitted, and reads of that constant become literal reads in source().
    bool define(const Raw& r)
    {
        if (r.count != 5 || !(r.params[0] & 0x80000000u) || regType(r.params[0]) != kRegConst
            || regNumber(r.params[0]) >= 32)
            return fail("def must name one of c0-c31 and four numbers");
        std::array<float, 4> v;
        // The tokens hold the bit patterns of floats, so they are copied as bytes; a numeric
        // conversion would change the values.
        std::memcpy(v.data(), r.params + 1, sizeof v);
        m_defined[regNumber(r.params[0])] = static_cast<uint16_t>(m_program.literals.size());
        m_program.literals.push_back(v);
        return true;
    }

    bool declare(const Raw& r)
    {
        if (r.count != 2)
            return fail("dcl takes a declaration and a register");
        const uint32_t decl = r.params[0], reg = r.params[1];
        const uint32_t type = regType(reg), n = regNumber(reg);
        if (reg & 0x2000u)
            return fail("relative addressing is not allowed in ps_2_0");
        switch (type) {
        case kRegSampler: {
            // The texture type sits in bits 27-30 of the declaration token, and 2 stands for a
            // two-dimensional texture.
            const uint32_t textureType = (decl >> 27) & 0xFu;
            if (textureType != 2)
                return fail(fmt("sampler s%u is not two-dimensional (type %u)", n, textureType));
            if (n >= 16)
                return fail(fmt("sampler s%u does not exist", n));
            // Two limits apply: the shader model names s0-s15, while this device offers
            // kPsSamplers. The first test only gives a more exact message for numbers the model
            // itself lacks.
            if (n >= kPsSamplers)
                return fail(fmt("sampler s%u: the device has %u samplers", n, kPsSamplers));
            m_samplers |= 1u << n;
            return true;
        }
        case kRegInput:
            if (n >= 2)
                return fail(fmt("input v%u does not exist in ps_2_0", n));
            m_inputs |= 1u << n;
            return true;
        case kRegTexture:
            if (n >= 8)
                return fail(fmt("texture coordinate t%u does not exist in ps_2_0", n));
            m_texCoords |= 1u << n;
            return true;
        default:
            return fail(fmt("dcl of register type %u is not allowed in ps_2_0", type));
        }
    }

    // Decodes a written register into dst, mask and saturate. Both r0-r11 and oC0 come out as
    // temporary indices, so a caller that must refuse oC0, as texld does, has to compare dst with
    // kOutputTemp afterwards.
    bool destination(uint32_t token, PsInstr& in)
    {
        if (!(token & 0x80000000u))
            return fail("missing destination parameter");
        if (token & 0x2000u)
            return fail("relative addressing is not allowed in ps_2_0");
        const uint32_t type = regType(token), n = regNumber(token);
        const uint32_t modifiers = (token >> 20) & 0xFu, shift = (token >> 24) & 0xFu;
        if (shift != 0)
            return fail("result shift is not allowed in ps_2_0");
        // Bit 0 is saturate. Bits 1 and 2, partial precision and centroid, are accepted and have
        // no effect on the instruction, so a modifier of 3 gives plain saturate; bit 3 is refused.
        if (modifiers & ~7u)
            return fail(fmt("result modifier %u is not allowed in ps_2_0", modifiers));
        in.saturate = (modifiers & 1u) != 0;
        in.mask = static_cast<uint8_t>((token >> 16) & 0xFu);
        if (in.mask == 0)
            return fail("empty write mask");
        if (type == kRegTemp) {
            if (n >= kPs20Temps)
                return fail(fmt("temporary r%u does not exist in ps_2_0", n));
            in.dst = static_cast<uint16_t>(n);
            return true;
        }
        if (type == kRegColorOut) {
            if (n != 0)
                return fail(fmt("colour output oC%u: the device has one render target", n));
            in.dst = kOutputTemp;
            return true;
        }
        if (type == kRegDepthOut)
            return fail("depth output is not supported");
        return fail(fmt("register type %u cannot be written", type));
    }

    // Decodes a read register into file, index, swizzle and modifier. It depends on m_defined and
    // the declaration masks being complete. The output temporary cannot be reached from here,
    // since r12 and above are rejected and colour outputs fall to the default case.
    bool source(uint32_t token, PsSrc& s)
    {
        if (!(token & 0x80000000u))
            return fail("missing source parameter");
        if (token & 0x2000u)
            return fail("relative addressing is not allowed in ps_2_0");
        const uint32_t type = regType(token), n = regNumber(token);
        const uint32_t mod = (token >> 24) & 0xFu;
        // Negation is the one source modifier let through, so the mod of a byte code operand is
        // either clear or kPsModNeg. The sub case relies on this when it flips the sign.
        if (mod == 1)
            s.mod = kPsModNeg;
        else if (mod != 0)
            return fail(fmt("source modifier %u is not allowed in ps_2_0", mod));
        // Two bits per channel starting at bit 16, x first. The byte 0xE4 reads as 0, 1, 2, 3,
        // which is the identity swizzle.
        for (int c = 0; c < 4; ++c)
            s.swizzle[c] = static_cast<uint8_t>((token >> (16 + 2 * c)) & 3u);
        s.index = static_cast<uint16_t>(n);
        switch (type) {
        case kRegTemp:
            if (n >= kPs20Temps)
                return fail(fmt("temporary r%u does not exist in ps_2_0", n));
            s.file = PsFile::Temp;
            return true;
        case kRegConst:
            if (n >= 32)
                return fail(fmt("constant c%u does not exist in ps_2_0", n));
            // A defined constant changes both file and index: if c5 was the first def, a read of
            // c5 becomes literal 0. Such a read therefore never marks c5 in constantsUsed.
            if (auto it = m_defined.find(n); it != m_defined.end()) {
                s.file = PsFile::Literal;
                s.index = it->second;
            } else {
                s.file = PsFile::Const;
            }
            return true;
        case kRegInput:
            // The range test has to come before the shift, because shifting a 32-bit value by 32
            // or more is undefined.
            if (n >= 2 || !(m_inputs & (1u << n)))
                return fail(fmt("input v%u is read but not declared", n));
            s.file = PsFile::Color;
            return true;
        case kRegTexture:
            if (n >= 8 || !(m_texCoords & (1u << n)))
                return fail(fmt("texture coordinate t%u is read but not declared", n));
            s.file = PsFile::TexCoord;
            return true;
        default:
            return fail(fmt("register type %u cannot be read here", type));
        }
    }

    // True when all four channels select the same component, as .xxxx or .yyyy do. Scalar
    // operations require it, so the channel they read does not depend on the write mask.
    static bool replicated(const PsSrc& s)
    {
        return s.swizzle[0] == s.swizzle[1] && s.swizzle[1] == s.swizzle[2] && s.swizzle[2] == s.swizzle[3];
    }

    // Handles operations that become exactly one program instruction. It appends the instruction
    // and counts one arithmetic slot, so on success callers may adjust code.back() and add any
    // further slots.
    bool simple(const Raw& r, PsOp op, int sources, bool scalar)
    {
        if (r.count != static_cast<uint32_t>(1 + sources))
            return fail(fmt("instruction %u takes %u sources", r.opcode, static_cast<unsigned>(sources)));
        PsInstr in;
        in.op = op;
        in.srcCount = static_cast<uint8_t>(sources);
        if (!destination(r.params[0], in))
            return false;
        for (int k = 0; k < sources; ++k) {
            if (!source(r.params[1 + k], in.src[k]))
                return false;
            if (scalar && !replicated(in.src[k]))
                return fail(fmt("instruction %u needs a replicate swizzle", r.opcode));
        }
        m_program.code.push_back(in);
        ++m_program.arithmeticCount;
        return true;
    }

    // Expands a matrix product into one dot product per written row. For m4x3 r0.xyz with c4 as
    // the matrix, the result is Dp4 into r0.x with c4, r0.y with c5 and r0.z with c6.
    bool matrix(const Raw& r, int size, int rows)
    {
        if (r.count != 3)
            return fail(fmt("instruction %u takes 2 sources", r.opcode));
        PsInstr base;
        if (!destination(r.params[0], base))
            return false;
        PsSrc vec, row;
        if (!source(r.params[1], vec) || !source(r.params[2], row))
            return false;
        // The rows are written one after another, so the first dot product would overwrite a
        // vector channel that the following rows still read.
        if (vec.file == PsFile::Temp && vec.index == base.dst)
            return fail("a matrix instruction cannot write its own source");
        if (row.swizzle[0] != 0 || row.swizzle[1] != 1 || row.swizzle[2] != 2 || row.swizzle[3] != 3 || row.mod)
            return fail("a matrix operand takes no swizzle or modifier");
        for (int k = 0; k < rows; ++k) {
            if (!(base.mask & (1u << k)))
                continue;
            PsInstr in = base;
            in.op = size == 4 ? PsOp::Dp4 : PsOp::Dp3;
            in.mask = static_cast<uint8_t>(1u << k);
            in.srcCount = 2;
            in.src[0] = vec;
            // The register number is in the lowest bits, so adding k names the next register. Each
            // row goes through source() separately: c4 may be a literal while c5 is a device
            // constant, and a matrix running past c31 is refused there.
            const uint32_t token = r.params[2] + static_cast<uint32_t>(k);
            if (regNumber(token) != regNumber(r.params[2]) + static_cast<uint32_t>(k)
                || !source(token, in.src[1]))
                return false;
            m_program.code.push_back(in);
        }
        // Slots are charged for the full number of rows, including rows the write mask left out.
        m_program.arithmeticCount += rows;
        return true;
    }

    bool instruction(const Raw& r)
    {
        switch (r.opcode) {
        case kOpNop:
            return true;
        case kOpMov:
            return simple(r, PsOp::Mov, 1, false);
        case kOpAdd:
            return simple(r, PsOp::Add, 2, false);
        case kOpSub:
            if (!simple(r, PsOp::Add, 2, false))
                return false;
            // a - b becomes a + (-b). Flipping the bit instead of setting it makes an operand that
            // was already negated positive again.
            m_program.code.back().src[1].mod ^= kPsModNeg;
            return true;
        case kOpMad:
            return simple(r, PsOp::Mad, 3, false);
        case kOpMul:
            return simple(r, PsOp::Mul, 2, false);
        case kOpRcp:
            return simple(r, PsOp::Rcp, 1, true);
        case kOpRsq:
            return simple(r, PsOp::Rsq, 1, true);
        case kOpDp3:
            return simple(r, PsOp::Dp3, 2, false);
        case kOpDp4:
            return simple(r, PsOp::Dp4, 2, false);
        case kOpMin:
            return simple(r, PsOp::Min, 2, false);
        case kOpMax:
            return simple(r, PsOp::Max, 2, false);
        case kOpExp:
            return simple(r, PsOp::Exp2, 1, true);
        case kOpLog:
            return simple(r, PsOp::Log2, 1, true);
        case kOpLrp:
            return simple(r, PsOp::Lrp, 3, false);
        case kOpFrc:
            return simple(r, PsOp::Frc, 1, false);
        case kOpPow:
            return simple(r, PsOp::Pow, 2, true);
        case kOpCrs:
            if (!simple(r, PsOp::Crs, 2, false))
                return false;
            if (m_program.code.back().mask & 8u)
                return fail("crs cannot write w");
            // simple() has counted one slot, so crs costs two in total.
            ++m_program.arithmeticCount;
            return true;
        case kOpAbs:
            return simple(r, PsOp::Abs, 1, false);
        case kOpNrm:
            if (!simple(r, PsOp::Nrm, 1, false))
                return false;
            // Together with the slot from simple(), nrm costs three.
            m_program.arithmeticCount += 2;
            return true;
        case kOpCmp:
            return simple(r, PsOp::Cmp, 3, false);
        case kOpDp2Add:
            return simple(r, PsOp::Dp2Add, 3, false);
        case kOpM4x4:
            return matrix(r, 4, 4);
        case kOpM4x3:
            return matrix(r, 4, 3);
        case kOpM3x4:
            return matrix(r, 3, 4);
        case kOpM3x3:
            return matrix(r, 3, 3);
        case kOpM3x2:
            return matrix(r, 3, 2);
        case kOpSinCos: {
            if (r.count != 2 && r.count != 4)
                return fail("sincos takes one or three sources");
            PsInstr base;
            if (!destination(r.params[0], base))
                return false;
            if (base.mask & 0xCu)
                return fail("sincos writes only x and y");
            PsSrc angle;
            if (!source(r.params[1], angle))
                return false;
            if (!replicated(angle))
                return fail("sincos needs a replicate swizzle");
            for (uint32_t k = 2; k < r.count; ++k) {
                PsSrc extra; // the series constants of the original; checked, not needed
                if (!source(r.params[k], extra))
                    return false;
            }
            // One operation becomes up to two: Cos into x and Sin into y, each emitted only if its
            // mask bit is set. The charge below is eight slots either way.
            for (int k = 0; k < 2; ++k) {
                if (!(base.mask & (1u << k)))
                    continue;
                PsInstr in = base;
                in.op = k == 0 ? PsOp::Cos : PsOp::Sin;
                in.mask = static_cast<uint8_t>(1u << k);
                in.srcCount = 1;
                in.src[0] = angle;
                m_program.code.push_back(in);
            }
            m_program.arithmeticCount += 8;
            return true;
        }
        case kOpTexKill: {
            if (r.count != 1)
                return fail("texkill takes one register");
            PsInstr in;
            in.op = PsOp::Kill;
            in.srcCount = 1;
            const uint32_t token = r.params[0];
            // The mask must be saved from the original token, because the rewrite below clears
            // bits 16-27 to make room for the swizzle. channelsRead() later uses it to decide
            // which channels must have been written.
            in.mask = static_cast<uint8_t>((token >> 16) & 0xFu);
            // The operand is written like a destination; read it as a source
            // with the identity swizzle.
            if (!source((token & ~0x0FFF0000u) | 0x00E40000u, in.src[0]))
                return false;
            m_program.code.push_back(in);
            m_program.kills = true;
            ++m_program.textureCount;
            return true;
        }
        case kOpTex: {
            if (r.count != 3)
                return fail("texld takes coordinates and a sampler");
            PsInstr in;
            // The control field picks the variant: 1 is projected, 2 is biased. Larger values pass
            // through as Tex only until the next check rejects them.
            in.op = r.control == 1 ? PsOp::TexProj : (r.control == 2 ? PsOp::TexBias : PsOp::Tex);
            if (r.control > 2)
                return fail(fmt("texld variant %u is not allowed in ps_2_0", r.control));
            in.srcCount = 1;
            if (!destination(r.params[0], in) || !source(r.params[1], in.src[0]))
                return false;
            if (in.dst == kOutputTemp)
                return fail("texld writes a temporary register");
            const uint32_t smp = r.params[2];
            // The comparison with 16 protects the shift that follows it. Whether the device has
            // the sampler was settled in declare(), so a set bit is enough here.
            if (regType(smp) != kRegSampler || regNumber(smp) >= 16 || !(m_samplers & (1u << regNumber(smp))))
                return fail(fmt("texld reads sampler s%u, which is not declared", regNumber(smp)));
            in.sampler = static_cast<uint8_t>(regNumber(smp));
            m_program.code.push_back(in);
            ++m_program.textureCount;
            return true;
        }
        default:
            return fail(fmt("instruction %u is not allowed in ps_2_0", r.opcode));
        }
    }

    // Program and error text belong to the caller and must outlive the reader.
    PsProgram& m_program;
    std::string& m_error;
    // Constant number to index in m_program.literals, filled by define().
    std::map<uint32_t, uint16_t> m_defined;
    // Bit n stands for register n being declared; t3 sets 0x8 in m_texCoords.
    uint32_t m_inputs = 0, m_texCoords = 0, m_samplers = 0;
};

// Channels of source k that instruction `in` reads.
uint8_t channelsRead(const PsInstr& in, int k)
{
    uint8_t selected = 0;
    switch (in.op) {
    case PsOp::Dp2Add:
        // The third operand of Dp2Add is a single number added to the two-channel dot product, so
        // only its first position counts.
        selected = k == 2 ? 0x1 : 0x3;
        break;
    case PsOp::Dp3:
    case PsOp::Crs:
        selected = 0x7;
        break;
    case PsOp::Dp4:
        selected = 0xF;
        break;
    case PsOp::Nrm:
        // The length comes from xyz alone; w of the source matters only if w is written.
        selected = static_cast<uint8_t>(0x7 | (in.mask & 0x8));
        break;
    case PsOp::Tex:
        selected = 0x3;
        break;
    case PsOp::TexProj:
    case PsOp::TexBias:
        // x, y and w: the fourth component carries the divisor or the bias, and z is not used.
        selected = 0xB;
        break;
    // Componentwise operations read the positions they write. Kill also lands here, with its mask
    // naming the tested channels.
    default:
        selected = in.mask;
        break;
    }
    uint8_t channels = 0;
    for (int c = 0; c < 4; ++c) {
        if (selected & (1u << c))
            channels |= static_cast<uint8_t>(1u << in.src[k].swizzle[c]);
    }
    return channels;
}

bool isTexture(PsOp op)
{
    return op == PsOp::Tex || op == PsOp::TexProj || op == PsOp::TexBias;
}

} // namespace

// Starts from an empty program, so nothing from an earlier use survives. The result still has
// unpacked temporaries and must go through finishPixelProgram.
bool parsePixelShaderByteCode(const uint32_t* tokens, size_t count, PsProgram& program, std::string& error)
{
    program = PsProgram{};
    ByteCodeReader reader(program, error);
    return reader.read(tokens, count);
}

// Needs code, literals, tempCount and output filled in. The first pass checks and measures without
// renaming anything; the second rewrites indices in place, so a program that has passed through
// must not be described by its old register numbers.
bool finishPixelProgram(PsProgram& program, std::string& error)
{
    const int temps = program.tempCount;
    if (temps <= 0 || temps > 4096 || program.output >= temps) {
        error = "no colour output";
        return false;
    }
    // written holds the channel mask set so far for each temporary; first and last hold
    // instruction indices, with -1 for not seen. One forward walk is enough because the
    // instructions run in list order.
    std::vector<uint8_t> written(static_cast<size_t>(temps), 0);
    std::vector<int> first(static_cast<size_t>(temps), -1), last(static_cast<size_t>(temps), -1);
    // The usage masks and kills are rebuilt from the instructions, replacing whatever the parser
    // left in them.
    program.constantsUsed = 0;
    program.colorsUsed = 0;
    program.texCoordsUsed = 0;
    program.samplersUsed = 0;
    program.kills = false;
    static const char kChannel[] = "xyzw";
    const int count = static_cast<int>(program.code.size());
    for (int i = 0; i < count; ++i) {
        const PsInstr& in = program.code[static_cast<size_t>(i)];
        // Kill has no destination, so its dst and mask are exempt from the range test.
        if (in.srcCount > 3 || (in.op != PsOp::Kill && (in.dst >= temps || in.mask == 0 || in.mask > 0xF))) {
            error = fmt("instruction %u writes outside the registers", static_cast<unsigned>(i));
            return false;
        }
        for (int k = 0; k < in.srcCount; ++k) {
            const PsSrc& s = in.src[k];
            for (uint8_t sw : s.swizzle) {
                if (sw > 3) {
                    error = "bad swizzle";
                    return false;
                }
            }
            bool inRange = false;
            switch (s.file) {
            case PsFile::Temp:
                inRange = s.index < temps;
                break;
            case PsFile::Const:
                inRange = s.index < 32;
                if (inRange)
                    program.constantsUsed |= 1u << s.index;
                break;
            case PsFile::Literal:
                inRange = s.index < program.literals.size();
                break;
            case PsFile::Color:
                inRange = s.index < 2;
                if (inRange)
                    program.colorsUsed |= static_cast<uint8_t>(1u << s.index);
                break;
            case PsFile::TexCoord:
                inRange = s.index < 8;
                if (inRange)
                    program.texCoordsUsed |= static_cast<uint8_t>(1u << s.index);
                break;
            }
            if (!inRange || s.mod > kPsModAbsNeg) {
                error = fmt("instruction %u reads outside the registers", static_cast<unsigned>(i));
                return false;
            }
            if (s.file == PsFile::Temp) {
                const uint8_t need = channelsRead(in, k);
                // If r3 has only .xy written (0x3) and a Dp3 reads its xyz (0x7), missing is 0x4
                // and the message names r3.z. The instruction number counts emitted instructions
                // from 0, so an expanded matrix or sincos shifts it from the byte code's own
                // numbering.
                const uint8_t missing = need & static_cast<uint8_t>(~written[s.index]);
                if (missing) {
                    int c = 0;
                    while (!(missing & (1u << c)))
                        ++c;
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "instruction %d reads r%d.%c before it is written", i, s.index,
                                  kChannel[c]);
                    error = buf;
                    return false;
                }
                last[s.index] = i;
            }
        }
        if (isTexture(in.op)) {
            if (in.sampler >= kPsSamplers) {
                error = fmt("sampler s%u: the device has %u samplers", in.sampler, kPsSamplers);
                return false;
            }
            program.samplersUsed |= static_cast<uint8_t>(1u << in.sampler);
        }
        if (in.op == PsOp::Kill) {
            program.kills = true;
            continue;
        }
        // Recorded after the sources were checked, so an instruction cannot satisfy its own read.
        // Masks add up, which lets a value be built by several partial writes.
        written[in.dst] |= in.mask;
        if (first[in.dst] < 0)
            first[in.dst] = i;
        // A write also counts as a use. Without this, a temporary that is never read would keep -1
        // and index outside endingAt below.
        last[in.dst] = std::max(last[in.dst], i);
    }
    // Several writes may share the work, for instance xyz first and w later; only the union must
    // be 0xF.
    if (written[program.output] != 0xF) {
        error = "the colour output is not written in full";
        return false;
    }
    // One step past the last instruction. The packing loop never reaches that bucket, so the
    // output's register is not handed to another value.
    last[program.output] = count;

    // Packing: a temp takes a register from its first write to its last use.
    std::vector<int> phys(static_cast<size_t>(temps), -1);
    std::vector<int> freeList;
    int used = 0;
    // Bucket i lists the temporaries whose last use is instruction i, with one extra bucket for
    // the output.
    std::vector<std::vector<int>> endingAt(static_cast<size_t>(count) + 1);
    for (int t = 0; t < temps; ++t) {
        if (first[t] >= 0)
            endingAt[static_cast<size_t>(last[t])].push_back(t);
    }
    for (int i = 0; i < count; ++i) {
        PsInstr& in = program.code[static_cast<size_t>(i)];
        for (int k = 0; k < in.srcCount; ++k) {
            if (in.src[k].file == PsFile::Temp)
                in.src[k].index = static_cast<uint16_t>(phys[in.src[k].index]);
        }
        if (in.op != PsOp::Kill) {
            if (first[in.dst] == i) {
                int p;
                // A released register is preferred and a new one opened only when none is free, so
                // used ends as the largest number of temporaries held at the same time.
                if (!freeList.empty()) {
                    p = freeList.back();
                    freeList.pop_back();
                } else {
                    p = used++;
                }
                phys[in.dst] = p;
            }
            in.dst = static_cast<uint16_t>(phys[in.dst]);
        }
        // Released only after the destination was chosen, so a result never lands in the register
        // of a source that ends here. If r0 is last read at instruction 2, a temporary first
        // written at 2 gets another register, and one first written at 3 may take over r0's.
        for (int t : endingAt[static_cast<size_t>(i)])
            freeList.push_back(phys[t]);
    }
    // The limit applies to the packed count, so a program may name far more temporaries than
    // kPsMaxTemps if few overlap.
    if (used > kPsMaxTemps) {
        error = fmt("the program keeps %u values at once (at most %u)", static_cast<unsigned>(used), kPsMaxTemps);
        return false;
    }
    program.output = static_cast<uint16_t>(phys[program.output]);
    program.tempCount = used;

    // Planning comes last because it must see the final register numbers and tempCount.
    return planPixelProgram(program, error);
}

// Returns a program only when parsing and finishing both succeed; otherwise the partly built one
// is dropped and the result is null. The caller gets it as const, since its indices are final.
std::shared_ptr<const PsProgram> makePixelProgram(const std::vector<uint8_t>& code, std::string& error)
{
    if (code.size() % 4 != 0) {
        error = "shader code is not a whole number of 32-bit words";
        return nullptr;
    }
    // Two words are the minimum, which also guarantees that words[0] exists for the format test.
    if (code.size() < 8) {
        error = "shader code is too short";
        return nullptr;
    }
    std::vector<uint32_t> words(code.size() / 4);
    // Copying gives properly aligned words, which a byte vector does not promise. They are taken
    // in the machine's own byte order.
    std::memcpy(words.data(), code.data(), code.size());
    auto program = std::make_shared<PsProgram>();
    // Anything without the SPIR-V magic number goes to the byte code reader, whose version check
    // rejects unknown formats.
    const bool ok = words[0] == kSpirvMagic ? translatePixelShaderSpirv(words.data(), words.size(), *program, error)
                                            : parsePixelShaderByteCode(words.data(), words.size(), *program, error);
    if (!ok || !finishPixelProgram(*program, error))
        return nullptr;
    return program;
}

} // namespace platform::d3d9detail
