#pragma once

// The software device's pixel-shader stage: a small register program of
// four-float registers, run over spans of pixels in place of the fixed
// texture stages. Programs are made from ps_2_0 byte code or from the SPIR-V
// the HLSL compiler gives, and are checked when they are made: a program
// runs straight through (no jumps, no loops), reads only registers that
// exist and were written before, and samples only the device's samplers.
// Anything else is refused with a message, never run.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::d3d9detail {

enum class PsOp : uint8_t {
    Mov,
    Add,
    Mul,
    Mad,   // a·b + c
    Dp2Add, // a.x·b.x + a.y·b.y + c.x
    Dp3,
    Dp4,
    Rcp,   // scalar (first selected channel)
    Rsq,   // scalar
    Exp2,  // scalar
    Log2,  // scalar, of |x|
    Pow,   // scalar, |a|^b
    Min,
    Max,
    Cmp,   // a >= 0 ? b : c
    Lrp,   // a·b + (1 − a)·c
    Frc,
    Floor,
    Ceil,
    Trunc,
    Sign,
    Abs,
    Div,
    Sqrt,
    Sin,
    Cos,
    Crs,   // cross product of .xyz
    Nrm,   // normalise .xyz
    Slt,   // a < b ? 1 : 0
    Sge,   // a >= b ? 1 : 0
    Seq,   // a == b ? 1 : 0
    Sne,   // a != b ? 1 : 0
    Fmod,  // a − b·trunc(a / b)
    Tex,   // texld: a = coordinates, sampler
    TexProj,
    TexBias,
    Kill,  // discards the pixel where any selected channel of a is < 0
};

enum class PsFile : uint8_t {
    Temp,    // r: scratch registers of the program
    Const,   // c0-c31: the device's constants
    Literal, // numbers of the program (def, or the compiler's constants)
    Color,   // v0 (diffuse), v1 (specular, always 0)
    TexCoord, // t0-t7 (stages beyond the device's give 0, 0, 0, 1)
};

enum PsMod : uint8_t { kPsModNone = 0, kPsModNeg = 1, kPsModAbs = 2, kPsModAbsNeg = 3 };

struct PsSrc {
    PsFile file = PsFile::Temp;
    uint16_t index = 0;
    uint8_t swizzle[4] = {0, 1, 2, 3};
    uint8_t mod = kPsModNone;
};

struct PsInstr {
    PsOp op = PsOp::Mov;
    uint16_t dst = 0;     // temp register
    uint8_t mask = 0xF;   // channels written (bit 0 = x / red)
    bool saturate = false;
    uint8_t sampler = 0;
    uint8_t srcCount = 0;
    PsSrc src[3];
};

// How the stage runs a program over a chunk of pixels: a straight list of
// steps, each one operation over whole rows (one float per pixel of the
// chunk). Swizzles, write masks and register files are resolved into row
// numbers when the program is made; moves without modifiers only rename rows,
// results nobody reads are dropped, and equal steps are made once.
// Number of samplers the device has (its texture stages).
constexpr int kPsSamplers = 2;
// Coordinate sets the device interpolates (its texture stages).
constexpr int kPsPlanTexSets = kPsSamplers;

enum class PsStepOp : uint8_t {
    Neg, Abs, NegAbs, Sat,
    Add, Sub, Mul, Mad, Lrp, Cmp, Min, Max, Div, Pow, Fmod,
    Slt, Sge, Seq, Sne,
    Rcp, Rsq, Exp2, Log2, Frc, Floor, Ceil, Trunc, Sign, Sqrt, Sin, Cos,
    Crs,       // src0·src1 − src2·src3
    NrmFactor, // 1 / sqrt(src0² + src1² + src2²)
    Tex,       // src0, src1 (, src2 = w when projected) → dst0-3 (kPsNoRow: not needed)
    Kill,      // clears the pixel where src0 < 0
};

constexpr uint16_t kPsNoRow = 0xFFFF;

struct PsStep {
    PsStepOp op = PsStepOp::Add;
    bool saturate = false;
    uint8_t sampler = 0;
    uint16_t dst[4] = {kPsNoRow, kPsNoRow, kPsNoRow, kPsNoRow};
    uint16_t src[4] = {kPsNoRow, kPsNoRow, kPsNoRow, kPsNoRow};
};

// A row filled when a draw's state is first seen: a constant register's
// channel (with a source modifier) or a literal number.
struct PsFixedRow {
    bool fromConstant = false;
    uint8_t index = 0, channel = 0, mod = kPsModNone;
    float value = 0.0f;
};

struct PsPlan {
    std::vector<PsStep> steps;
    // Rows that stay while a draw's state does: first `fixed`, then the
    // results of `fixedSteps` (steps reading nothing but such rows), all
    // below `fixedRowCount`.
    std::vector<PsFixedRow> fixed;
    std::vector<PsStep> fixedSteps;
    int fixedRowCount = 0;
    int rowCount = 0;
    uint16_t diffuseRows[4] = {kPsNoRow, kPsNoRow, kPsNoRow, kPsNoRow}; // v0 (red, green, blue, alpha)
    uint16_t texCoordRows[kPsPlanTexSets][2] = {{kPsNoRow, kPsNoRow}, {kPsNoRow, kPsNoRow}}; // s, t of each coordinate set the device interpolates
    uint16_t outputRows[4] = {kPsNoRow, kPsNoRow, kPsNoRow, kPsNoRow};
};

struct PsProgram {
    std::vector<PsInstr> code;
    std::vector<std::array<float, 4>> literals;
    int tempCount = 0;
    uint16_t output = 0;          // the temp holding the colour at the end
    uint32_t constantsUsed = 0;   // bit per constant register
    uint8_t colorsUsed = 0;       // bit per colour input
    uint8_t texCoordsUsed = 0;    // bit per coordinate set
    uint8_t samplersUsed = 0;     // bit per sampler
    bool kills = false;
    int arithmeticCount = 0;
    int textureCount = 0;
    PsPlan plan;
    // The plan for pixels whose colour v0 is opaque white (the usual
    // untinted element): the steps that only multiply by it are gone. Made
    // when the program reads v0.
    PsPlan whitePlan;
    bool hasWhitePlan = false;
};

// Temps a finished program may keep at once (bounds the rows each
// rasteriser thread keeps for one chunk).
constexpr int kPsMaxTemps = 48;

// ps_2_0 byte code (version token, instructions, end token) into a program.
// False with a message for anything ps_2_0 does not allow or this stage
// cannot run.
bool parsePixelShaderByteCode(const uint32_t* tokens, size_t count, PsProgram& program, std::string& error);

// A fragment program in SPIR-V (from the HLSL compiler) into a program.
bool translatePixelShaderSpirv(const uint32_t* words, size_t count, PsProgram& program, std::string& error);

// Either kind, told apart by the first word.
std::shared_ptr<const PsProgram> makePixelProgram(const std::vector<uint8_t>& code, std::string& error);

// Checks a program made by either front end (registers in range, every read
// channel written before, samplers present) and packs its temps into as few
// registers as their lifetimes allow, then plans how the stage runs it.
bool finishPixelProgram(PsProgram& program, std::string& error);

// The steps of a checked program (called by finishPixelProgram).
bool planPixelProgram(PsProgram& program, std::string& error);

} // namespace platform::d3d9detail
