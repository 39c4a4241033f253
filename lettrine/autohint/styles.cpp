// The style table. Styles 32 (Latin) and 58 (CJK ideographs) carry the
// established ranges and blue strings of those scripts. For every other
// style the Unicode ranges follow the blocks of Unicode's Blocks.txt
// (version 15.0) for the script, one block per range, except where a
// script shares a block with another (Georgian, the Armenian and Hebrew
// presentation forms, Latin sub- and superscripts), which takes the
// script's part of the block, Devanagari also takes the rupee sign and the
// dotted circle, and Myanmar's block is split at U+1050 (the letters of
// Burmese, then those added for other languages); its non-base ranges are the runs of combining
// marks (with modifier symbols where a script has few marks) inside those
// blocks; its blue strings are letters of the script's main block (capitals
// for the capital zones of cased scripts), chosen by hand for Cyrillic,
// Greek, Hebrew, Cherokee and the Latin sub- and superscripts.
#include "lettrine/autohint/styles.hpp"

#include <algorithm>

namespace lettrine::autohint::styles {
namespace {

// 32: Latin
constexpr CodeRange kLatnRanges[] = {
    {0x0020, 0x007F}, {0x00A0, 0x00A9}, {0x00AB, 0x00B1}, {0x00B4, 0x00B8}, {0x00BB, 0x00FF}, {0x0100, 0x017F},
    {0x0180, 0x024F}, {0x0250, 0x02AF}, {0x02B9, 0x02DF}, {0x02E5, 0x02FF}, {0x0300, 0x036F}, {0x1AB0, 0x1ABE},
    {0x1D00, 0x1D2B}, {0x1D6B, 0x1D77}, {0x1D79, 0x1D7F}, {0x1D80, 0x1D9A}, {0x1DC0, 0x1DFF}, {0x1E00, 0x1EFF},
    {0x2000, 0x206F}, {0x20A0, 0x20B8}, {0x20BA, 0x20CF}, {0x2150, 0x218F}, {0x2C60, 0x2C7B}, {0x2C7E, 0x2C7F},
    {0x2E00, 0x2E7F}, {0xA720, 0xA76F}, {0xA771, 0xA7F0}, {0xA7F2, 0xA7F7}, {0xA7FA, 0xA7FF}, {0xAB30, 0xAB5B},
    {0xAB60, 0xAB68}, {0xAB6A, 0xAB6F}, {0xFB00, 0xFB06}, {0x1D400, 0x1D7FF}, {0x1DF00, 0x1DFFF}};
// Pairs read as first and last code point with both ends included, as one-point pairs such as
// {0x007E, 0x007E} show. This list is not a subset of kLatnRanges: {0x1AB0, 0x1AEB} runs past the
// {0x1AB0, 0x1ABE} listed there, so the two lists are kept as separate sets.
constexpr CodeRange kLatnNonBase[] = {
    {0x005E, 0x0060}, {0x007E, 0x007E}, {0x00A8, 0x00A9}, {0x00AE, 0x00B0}, {0x00B4, 0x00B4}, {0x00B8, 0x00B8},
    {0x00BC, 0x00BE}, {0x02B9, 0x02DF}, {0x02E5, 0x02FF}, {0x0300, 0x036F}, {0x1AB0, 0x1AEB}, {0x1DC0, 0x1DFF},
    {0x2017, 0x2017}, {0x203E, 0x203E}, {0xA788, 0xA788}, {0xA7F8, 0xA7FA}};
// Each BlueString pairs a string with a flag set that travels with it. Throughout this file, every
// 0x20 string comes directly after a 0x1 string and every 0x40 string directly after a 0x9 string,
// as here. kStyles also points styles 54 to 57 at this same array.
constexpr BlueString kLatnBlues[] = {{U"THEZOCQS", 0x1}, {U"HEZLOCUS", 0x20}, {U"fijkdbh", 0x1},
                                     {U"uvxzoesc", 0x9}, {U"nrxzoesc", 0x40}, {U"pqgjy", 0x0}};

// 58: CJKV ideographs
constexpr CodeRange kHaniRanges[] = {
    {0x1100, 0x11FF},   {0x2E80, 0x2EFF},   {0x2F00, 0x2FDF},   {0x2FF0, 0x2FFF},   {0x3000, 0x303F},
    {0x3040, 0x309F},   {0x30A0, 0x30FF},   {0x3100, 0x312F},   {0x3130, 0x318F},   {0x3190, 0x319F},
    {0x31A0, 0x31BF},   {0x31C0, 0x31EF},   {0x31F0, 0x31FF},   {0x3300, 0x33FF},   {0x3400, 0x4DBF},
    {0x4DC0, 0x4DFF},   {0x4E00, 0x9FFF},   {0xA960, 0xA97F},   {0xAC00, 0xD7AF},   {0xD7B0, 0xD7FF},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE1F},   {0xFE30, 0xFE4F},   {0xFF00, 0xFFEF},   {0x1AFF0, 0x1AFFF},
    {0x1B000, 0x1B0FF}, {0x1B100, 0x1B12F}, {0x1B130, 0x1B16F}, {0x1D300, 0x1D35F}, {0x20000, 0x2A6DF},
    {0x2A700, 0x2B73F}, {0x2B740, 0x2B81F}, {0x2B820, 0x2CEAF}, {0x2CEB0, 0x2EBEF}, {0x2EBF0, 0x2EE5D},
    {0x2F800, 0x2FA1F}, {0x30000, 0x3134A}, {0x31350, 0x323AF}, {0x323B0, 0x33479}};
// Both runs lie inside kHaniRanges, and {0x3190, 0x319F} is one of its blocks in full, so every
// code point of that block is listed as non-base.
constexpr CodeRange kHaniNonBase[] = {{0x302A, 0x302F}, {0x3190, 0x319F}};
// The four flags are 0x1, 0x0, 0x2 and 0x6, and 0x6 occurs in no other table. Each literal
// contains one '|' character among the ideographs, carried as part of the string.
constexpr BlueString kHaniBlues[] = {
    {U"他们你來們到和地对對就席我时時會来為能舰說说这這齊|军同已愿既星是景民照现現理用置要軍那配里開雷露面顾", 0x1},
    {U"个为人他以们你來個們到和大对對就我时時有来為要說说|主些因它想意理生當看着置者自著裡过还进進過道還里面", 0x0},
    {U"些们你來們到和地她将將就年得情最样樣理能說说这這通|即吗吧听呢品响嗎师師收断斷明眼間间际陈限除陳随際隨", 0x2},
    {U"事前學将將情想或政斯新样樣民沒没然特现現球第經谁起|例別别制动動吗嗎增指明朝期构物确种調调費费那都間间", 0x6}};

// 0: Adlam default style
constexpr CodeRange kAdlmRanges[] = {{0x1E900, 0x1E95F}};
constexpr CodeRange kAdlmNonBase[] = {{0x1E944, 0x1E94A}};
// Adlam follows the cased layout: a 0x1 string with a 0x20 string right after it, then a 0x9
// string with a 0x40 string right after it.
constexpr BlueString kAdlmBlues[] = {{U"𞤀𞤁𞤂𞤃𞤄𞤅", 0x1}, {U"𞤅𞤆𞤇𞤈𞤉𞤊", 0x20}, {U"𞤬𞤭𞤮𞤯𞤰𞤱", 0x9}, {U"𞤱𞤲𞤳𞤴𞤵𞤶", 0x40}};
// 1: Arabic default style
constexpr CodeRange kArabRanges[] = {
    {0x600, 0x6FF}, {0x750, 0x77F}, {0x870, 0x89F}, {0x8A0, 0x8FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF},
    {0x10EC0, 0x10EFF}, {0x1EE00, 0x1EEFF}
};
// Touching runs such as {0x64B, 0x655} and {0x656, 0x65F} stay separate pairs. The list also holds
// the single point 0x640 and a final run that ends on the last code point of the {0x10EC0,
// 0x10EFF} range.
constexpr CodeRange kArabNonBase[] = {
    {0x610, 0x61A}, {0x640, 0x640}, {0x64B, 0x655}, {0x656, 0x65F}, {0x670, 0x670}, {0x6D6, 0x6DC}, {0x6DF, 0x6E8},
    {0x6EA, 0x6ED}, {0x888, 0x888}, {0x898, 0x89F}, {0x8C9, 0x8CF}, {0x8D0, 0x8D5}, {0x8D6, 0x8DB}, {0x8DC, 0x8E1},
    {0x8E3, 0x8EA}, {0x8EB, 0x8F1}, {0x8F2, 0x8F8}, {0x8F9, 0x8FF}, {0xFBB2, 0xFBBA}, {0xFBBB, 0xFBC2},
    {0x10EFD, 0x10EFF}
};
// The third string carries 0x4 on its own. That flag value appears on its own only here and in
// Hanifi Rohingya, and in both styles it is the last of three strings.
constexpr BlueString kArabBlues[] = {{U"ؠاخصؼل", 0x1}, {U"إجسغقى", 0x0}, {U"ترظؿهٲ", 0x4}};
// 2: Armenian default style
constexpr CodeRange kArmnRanges[] = {{0x530, 0x58F}, {0xFB13, 0xFB17}};
constexpr CodeRange kArmnNonBase[] = {{0x559, 0x55F}};
// The six flags run 0x1, 0x20, 0x1, 0x9, 0x40, 0x0, the same sequence as kLatnBlues.
constexpr BlueString kArmnBlues[] = {
    {U"ԱԳԵԷԹԻ", 0x1}, {U"ԶԸԺԼԾՀ", 0x20}, {U"ժլծհղմ", 0x1}, {U"կձճյշչ", 0x9}, {U"մնոպռվ", 0x40}, {U"չջստցփ", 0x0}
};
// 3: Avestan default style
constexpr CodeRange kAvstRanges[] = {{0x10B00, 0x10B3F}};
constexpr CodeRange kAvstNonBase[] = {{0x10B39, 0x10B3F}};
// Like most two-string styles, Avestan pairs one 0x1 string with one 0x0 string.
constexpr BlueString kAvstBlues[] = {{U"𐬀𐬂𐬄𐬆𐬈𐬊", 0x1}, {U"𐬅𐬇𐬉𐬋𐬍𐬏", 0x0}};
// 4: Bamum default style
constexpr CodeRange kBamuRanges[] = {{0xA6A0, 0xA6FF}, {0x16800, 0x16A3F}};
constexpr CodeRange kBamuNonBase[] = {{0xA6F0, 0xA6F1}};
constexpr BlueString kBamuBlues[] = {{U"ꚠꚣꚦꚩꚬꚯ", 0x1}, {U"ꚥꚨꚫꚮꚱꚴ", 0x0}};
// 5: Bengali default style
constexpr CodeRange kBengRanges[] = {{0x980, 0x9FF}};
// Bengali's non-base list has only single points and short runs, all inside its one block.
constexpr CodeRange kBengNonBase[] = {
    {0x981, 0x981}, {0x9BC, 0x9BC}, {0x9C1, 0x9C4}, {0x9CD, 0x9CD}, {0x9E2, 0x9E3}, {0x9FE, 0x9FE}
};
// A 0xD flag appears only in Bengali, Devanagari and Gurmukhi, and each time on the third string.
// These are also three of the five tags that has_script_flag accepts.
constexpr BlueString kBengBlues[] = {{U"ঀআঈঊঌঐ", 0x1}, {U"উঋএওকগ", 0x1}, {U"ঐঔখঘচজ", 0xD}, {U"গঙছঝটড", 0x0}};
// 6: Buhid default style
constexpr CodeRange kBuhdRanges[] = {{0x1740, 0x175F}};
constexpr CodeRange kBuhdNonBase[] = {{0x1752, 0x1753}};
constexpr BlueString kBuhdBlues[] = {{U"ᝀᝁᝂᝃᝄᝅ", 0x1}, {U"ᝅᝆᝇᝈᝉᝊ", 0x1}, {U"ᝊᝋᝌᝍᝎᝏ", 0x9}, {U"ᝏᝐᝑᝀᝁᝂ", 0x0}};
// 7: Chakma default style
constexpr CodeRange kCakmRanges[] = {{0x11100, 0x1114F}};
// The first non-base run begins at 0x11100, the first code point of Chakma's only range.
constexpr CodeRange kCakmNonBase[] = {{0x11100, 0x11102}, {0x11127, 0x1112B}, {0x1112D, 0x11134}};
constexpr BlueString kCakmBlues[] = {{U"𑄃𑄅𑄇𑄉𑄋𑄍", 0x1}, {U"𑄈𑄊𑄌𑄎𑄐𑄒", 0x0}, {U"𑄍𑄏𑄑𑄓𑄕𑄗", 0x0}};
// 8: Canadian Syllabics default style
constexpr CodeRange kCansRanges[] = {{0x1400, 0x167F}, {0x18B0, 0x18FF}, {0x11AB0, 0x11ABF}};
// No CansNonBase array exists, so kStyles passes {} (an empty span) here. It does the same for
// every style without a ...NonBase array.
constexpr BlueString kCansBlues[] = {
    {U"ᐁᐢᑃᑤᒅᒦ", 0x1}, {U"ᐆᐧᑈᑩᒊᒫ", 0x0}, {U"ᐋᐬᑍᑮᒏᒰ", 0x9}, {U"ᐐᐱᑒᑳᒔᒵ", 0x40}, {U"ᐕᐶᑗᑸᒙᒺ", 0x1}, {U"ᐚᐻᑜᑽᒞᒿ", 0x0}
};
// 9: Carian default style
constexpr CodeRange kCariRanges[] = {{0x102A0, 0x102DF}};
constexpr BlueString kCariBlues[] = {{U"𐊠𐊢𐊤𐊦𐊨𐊪", 0x1}, {U"𐊥𐊧𐊩𐊫𐊭𐊯", 0x0}};
// 10: Cherokee default style
constexpr CodeRange kCherRanges[] = {{0x13A0, 0x13FF}, {0xAB70, 0xABBF}};
// The same six letters are measured twice, with 0x1 and then 0x0. The fourth and fifth strings
// repeat this pattern with 0x9 and 0x0.
constexpr BlueString kCherBlues[] = {
    {U"ᎾᏍᎣᏇᎠᏌ", 0x1}, {U"ᎾᏍᎣᏇᎠᏌ", 0x0}, {U"ꮖꮚꮧꮩꮬꮻ", 0x1}, {U"ꭰꭶꭹꭺꮃꮎ", 0x9}, {U"ꭰꭶꭹꭺꮃꮎ", 0x0}, {U"ꭹꮖꮻꮼ", 0x0}
};
// 11: Coptic default style
constexpr CodeRange kCoptRanges[] = {{0x2C80, 0x2CFF}};
constexpr CodeRange kCoptNonBase[] = {{0x2CEF, 0x2CF1}};
constexpr BlueString kCoptBlues[] = {{U"ⲀⲄⲈⲌⲐⲔ", 0x1}, {U"ⲊⲎⲒⲖⲚⲞ", 0x20}, {U"ⲕⲙⲝⲡⲥⲩ", 0x9}, {U"ⲟⲣⲧⲫⲯⲳ", 0x40}};
// 12: Cypriot default style
constexpr CodeRange kCprtRanges[] = {{0x10800, 0x1083F}};
// Cypriot alternates 0x1 and 0x0 across its four strings.
constexpr BlueString kCprtBlues[] = {{U"𐠀𐠂𐠄𐠈𐠋𐠍", 0x1}, {U"𐠅𐠊𐠌𐠎𐠐𐠒", 0x0}, {U"𐠍𐠏𐠑𐠓𐠕𐠗", 0x1}, {U"𐠒𐠔𐠖𐠘𐠚𐠜", 0x0}};
// 13: Cyrillic
constexpr CodeRange kCyrlRanges[] = {
    {0x400, 0x4FF}, {0x500, 0x52F}, {0x1C80, 0x1C8F}, {0x2DE0, 0x2DFF}, {0xA640, 0xA69F}, {0x1E030, 0x1E08F}
};
// {0x2DE0, 0x2DFF} is both a range above and a non-base run in full. The one-point {0x1E08F,
// 0x1E08F} is the last code point of the {0x1E030, 0x1E08F} range.
constexpr CodeRange kCyrlNonBase[] = {{0x483, 0x489}, {0x2DE0, 0x2DFF}, {0xA66F, 0xA69F}, {0x1E08F, 0x1E08F}};
// The third and fourth strings hold identical letters with 0x9 and 0x0. Greek's fourth and fifth
// strings and the Latin subscript and superscript tables repeat letters the same way.
constexpr BlueString kCyrlBlues[] = {
    {U"БВЕПЗОСЭ", 0x1}, {U"БВЕШЗОСЭ", 0x20}, {U"хпншезос", 0x9}, {U"хпншезос", 0x0}, {U"руф", 0x0}
};
// 14: Devanagari default style
constexpr CodeRange kDevaRanges[] = {
    {0x900, 0x97F}, {0x1CD0, 0x1CFF}, {0x20B9, 0x20B9}, {0x25CC, 0x25CC}, {0xA830, 0xA83F}, {0xA8E0, 0xA8FF},
    {0x11B00, 0x11B5F}
};
// Neither of the one-point ranges 0x20B9 and 0x25CC listed for Devanagari is listed here as
// non-base.
constexpr CodeRange kDevaNonBase[] = {
    {0x900, 0x902}, {0x93A, 0x957}, {0x962, 0x963}, {0x1CD0, 0x1CE8}, {0x1CED, 0x1CED}, {0x1CF4, 0x1CF9},
    {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF}
};
constexpr BlueString kDevaBlues[] = {
    {U"ऄईऌऐऔघ", 0x1}, {U"उऍऑकङझ", 0x1}, {U"ऎऒखचञढ", 0xD}, {U"ओगछटणध", 0x0}, {U"घजठतनब", 0x0}
};
// 15: Deseret default style
constexpr CodeRange kDsrtRanges[] = {{0x10400, 0x1044F}};
constexpr BlueString kDsrtBlues[] = {{U"𐐀𐐂𐐄𐐆𐐈𐐊", 0x1}, {U"𐐅𐐇𐐉𐐋𐐍𐐏", 0x20}, {U"𐐲𐐴𐐶𐐸𐐺𐐼", 0x9}, {U"𐐷𐐹𐐻𐐽𐐿𐑁", 0x40}};
// 16: Ethiopic default style
constexpr CodeRange kEthiRanges[] = {
    {0x1200, 0x137F}, {0x1380, 0x139F}, {0x2D80, 0x2DDF}, {0xAB00, 0xAB2F}, {0x1E7E0, 0x1E7FF}
};
// Ethiopic has a single non-base run of three code points.
constexpr CodeRange kEthiNonBase[] = {{0x135D, 0x135F}};
constexpr BlueString kEthiBlues[] = {{U"ሀሑሢሳቄቚ", 0x1}, {U"ህሖሧሸቊቡ", 0x0}};
// 17: Georgian (Mkhedruli) default style
constexpr CodeRange kGeorRanges[] = {{0x10D0, 0x10FF}, {0x1C90, 0x1CBF}};
// Mkhedruli starts with a 0x9 string instead of a 0x1 string. So do Gujarati, Kayah Li, Khmer,
// Khmer Symbols, Lao, Myanmar and Thai. Every other blue table starts with 0x1, or with 0x11 in
// Hebrew's case.
constexpr BlueString kGeorBlues[] = {
    {U"აგეზილ", 0x9}, {U"ვთკმოჟ", 0x0}, {U"ლნპრტფ", 0x1}, {U"ჟსუქყჩ", 0x0}, {U"ფღშცწხ", 0x1}, {U"ჩძჭჯჱჳ", 0x0}
};
// 18: Georgian (Khutsuri) default style
constexpr CodeRange kGeokRanges[] = {{0x10A0, 0x10CF}, {0x2D00, 0x2D2F}};
// Khutsuri uses the flags 0x1, 0x0, 0x9, 0x0, 0x1, 0x0, which is Mkhedruli's order with the first
// and third strings' flags swapped.
constexpr BlueString kGeokBlues[] = {
    {U"ႠႢႤႦႨႪ", 0x1}, {U"ႥႧႩႫႭႯ", 0x0}, {U"ႪႬႮႰႲႴ", 0x9}, {U"ႯႱႳႵႷႹ", 0x0}, {U"ႴႶႸႺႼႾ", 0x1}, {U"ႹႻႽႿჁჃ", 0x0}
};
// 19: Glagolitic default style
constexpr CodeRange kGlagRanges[] = {{0x2C00, 0x2C5F}, {0x1E000, 0x1E02F}};
// The whole {0x1E000, 0x1E02F} range is non-base, so only the 0x2C00 block adds base letters for
// Glagolitic.
constexpr CodeRange kGlagNonBase[] = {{0x1E000, 0x1E02F}};
constexpr BlueString kGlagBlues[] = {{U"ⰀⰂⰄⰆⰈⰊ", 0x1}, {U"ⰅⰇⰉⰋⰍⰏ", 0x20}, {U"ⰺⰼⰾⱀⱂⱄ", 0x9}, {U"ⰿⱁⱃⱅⱇⱉ", 0x40}};
// 20: Gothic default style
constexpr CodeRange kGothRanges[] = {{0x10330, 0x1034F}};
constexpr BlueString kGothBlues[] = {{U"𐌰𐌱𐌲𐌳𐌴𐌵", 0x1}, {U"𐌵𐌶𐌷𐌸𐌹𐌺", 0x0}};
// 21: Greek
constexpr CodeRange kGrekRanges[] = {{0x370, 0x3FF}, {0x1F00, 0x1FFF}};
constexpr CodeRange kGrekNonBase[] = {
    {0x374, 0x37A}, {0x384, 0x385}, {0x1FBD, 0x1FC1}, {0x1FCD, 0x1FCF}, {0x1FDD, 0x1FDF}, {0x1FED, 0x1FEF},
    {0x1FFD, 0x1FFE}
};
constexpr BlueString kGrekBlues[] = {
    {U"ΓΒΕΖΘΟΩ", 0x1}, {U"ΒΔΖΞΘΟ", 0x20}, {U"βθδζλξ", 0x1}, {U"αειοπστω", 0x9}, {U"αειοπστω", 0x0},
    {U"βγημρφχψ", 0x0}
};
// 22: Gujarati default style
constexpr CodeRange kGujrRanges[] = {{0xA80, 0xAFF}};
// The last run, {0xAFA, 0xAFF}, reaches the end of Gujarati's only range.
constexpr CodeRange kGujrNonBase[] = {
    {0xA81, 0xA82}, {0xABC, 0xABC}, {0xAC1, 0xAC8}, {0xACD, 0xACD}, {0xAE2, 0xAE3}, {0xAFA, 0xAFF}
};
constexpr BlueString kGujrBlues[] = {
    {U"અઇઉઋઍઐ", 0x9}, {U"ઊઌએઑઔખ", 0x0}, {U"ઐઓકગઙછ", 0x1}, {U"ખઘચજઞઠ", 0x0}, {U"છઝટડણથ", 0x1}
};
// 23: Gurmukhi default style
constexpr CodeRange kGuruRanges[] = {{0xA00, 0xA7F}};
constexpr CodeRange kGuruNonBase[] = {{0xA01, 0xA02}, {0xA3C, 0xA3C}, {0xA41, 0xA42}, {0xA47, 0xA51}, {0xA70, 0xA75}};
constexpr BlueString kGuruBlues[] = {
    {U"ਅਇਉਏਓਕ", 0x1}, {U"ਊਐਔਖਘਚ", 0x1}, {U"ਕਗਙਛਝਟ", 0xD}, {U"ਚਜਞਠਢਤ", 0x0}, {U"ਟਡਣਥਧਪ", 0x1}
};
// 24: Hebrew default style
constexpr CodeRange kHebrRanges[] = {{0x590, 0x5FF}, {0xFB1D, 0xFB4F}};
// The runs leave 0x5C0, 0x5C3 and 0x5C6 out as base code points, and add the single point 0xFB1E
// from the presentation-forms range.
constexpr CodeRange kHebrNonBase[] = {{0x591, 0x5BF}, {0x5C1, 0x5C2}, {0x5C4, 0x5C5}, {0x5C7, 0x5C7}, {0xFB1E, 0xFB1E}};
// The first flag, 0x11, is the only flag in this file with bit 0x10 set.
constexpr BlueString kHebrBlues[] = {{U"בדהחךכםס", 0x11}, {U"בטכםסצ", 0x0}, {U"קךןףץ", 0x0}};
// 25: Kayah Li default style
constexpr CodeRange kKaliRanges[] = {{0xA900, 0xA92F}};
constexpr CodeRange kKaliNonBase[] = {{0xA926, 0xA92D}};
constexpr BlueString kKaliBlues[] = {
    {U"ꤊꤋꤌꤍꤎꤏ", 0x9}, {U"ꤏꤐꤑꤒꤓꤔ", 0x0}, {U"ꤔꤕꤖꤗꤘꤙ", 0x1}, {U"ꤙꤚꤛꤜꤝꤞ", 0x0}, {U"ꤞꤟꤠꤡꤢꤣ", 0x0}
};
// 26: Khmer default style
constexpr CodeRange kKhmrRanges[] = {{0x1780, 0x17FF}};
constexpr CodeRange kKhmrNonBase[] = {{0x17B4, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD}};
// The second string's flag, 0x2, appears on its own elsewhere only on the third ideograph string.
constexpr BlueString kKhmrBlues[] = {
    {U"កគងឆឈដ", 0x9}, {U"ចជញឋឍត", 0x2}, {U"ដឌណថធប", 0x0}, {U"តទនផភយ", 0x0}, {U"បពមរវឞ", 0x0}
};
// 27: Khmer Symbols default style
constexpr CodeRange kKhmsRanges[] = {{0x19E0, 0x19FF}};
// Khmer Symbols has no non-base list and measures only two strings, 0x9 then 0x0.
constexpr BlueString kKhmsBlues[] = {{U"᧠᧡᧢᧣᧤᧥", 0x9}, {U"᧥᧦᧧᧨᧩᧪", 0x0}};
// 28: Kannada default style
constexpr CodeRange kKndaRanges[] = {{0xC80, 0xCFF}};
constexpr CodeRange kKndaNonBase[] = {
    {0xC81, 0xC81}, {0xCBC, 0xCBC}, {0xCBF, 0xCBF}, {0xCC6, 0xCC6}, {0xCCC, 0xCCD}, {0xCE2, 0xCE3}
};
// Kannada, Malayalam, Tamil and Telugu each measure just two strings, flagged 0x1 then 0x0.
constexpr BlueString kKndaBlues[] = {{U"ಀಇಊಎಒಕ", 0x1}, {U"ಉಌಐಔಗಚ", 0x0}};
// 29: Lao default style
constexpr CodeRange kLaoRanges[] = {{0xE80, 0xEFF}};
constexpr CodeRange kLaoNonBase[] = {{0xEB1, 0xEB1}, {0xEB4, 0xEBC}, {0xEC8, 0xECE}};
constexpr BlueString kLaoBlues[] = {
    {U"ກຄງຉຌຎ", 0x9}, {U"ຈຊຍຏຑຓ", 0x0}, {U"ຎຐຒດຖຘ", 0x1}, {U"ຓຕທນປຝ", 0x1}, {U"ຘບຜພຠຢ", 0x0}
};
// 30: Latin subscript
constexpr CodeRange kLatbRanges[] = {{0x1D62, 0x1D6A}, {0x2080, 0x209C}, {0x2C7C, 0x2C7C}};
// The first two strings are identical and differ only in flag, 0x1 then 0x20.
constexpr BlueString kLatbBlues[] = {
    {U"₀₃₆₈₉", 0x1}, {U"₀₃₆₈₉", 0x20}, {U"ₕₖₗ", 0x1}, {U"ₐₑₒₓₙₛₜ", 0x9}, {U"ₐₑₒₓₙₛₜ", 0x0}, {U"ₚᵩᵧ", 0x0}
};
// 31: Latin superscript
constexpr CodeRange kLatpRanges[] = {
    {0xAA, 0xAA}, {0xB2, 0xB3}, {0xB9, 0xBA}, {0x2B0, 0x2B8}, {0x2E0, 0x2E4}, {0x10FC, 0x10FC}, {0x1D2C, 0x1D61},
    {0x1D78, 0x1D78}, {0x1D9B, 0x1DBF}, {0x2070, 0x207F}, {0x2C7D, 0x2C7D}, {0xA770, 0xA770}, {0xA7F8, 0xA7F9},
    {0xAB5C, 0xAB5F}, {0xAB69, 0xAB69}, {0x10780, 0x107BA}
};
constexpr BlueString kLatpBlues[] = {
    {U"ᴮᴱᴴᴼᵀᵁ", 0x1}, {U"ᴮᴱᴴᴸᴼᵁ", 0x20}, {U"ᵇᵈᵏʰʲᶠⁱ", 0x1}, {U"ᵃᵉᵒʳˢʷˣᶻ", 0x9}, {U"ᵃᵉᵒʳˢʷˣᶻ", 0x0}, {U"ᵖʸᵍ", 0x0}
};
// 33: Lisu default style
constexpr CodeRange kLisuRanges[] = {{0xA4D0, 0xA4FF}, {0x11FB0, 0x11FBF}};
constexpr BlueString kLisuBlues[] = {{U"ꓐꓒꓔꓖꓘꓚ", 0x1}, {U"ꓕꓗꓙꓛꓝꓟ", 0x0}};
// 34: Malayalam default style
constexpr CodeRange kMlymRanges[] = {{0xD00, 0xD7F}};
constexpr CodeRange kMlymNonBase[] = {{0xD00, 0xD01}, {0xD3B, 0xD44}, {0xD4D, 0xD4D}, {0xD62, 0xD63}};
constexpr BlueString kMlymBlues[] = {{U"ഄഇഊഎഒക", 0x1}, {U"ഉഌഐഔഗച", 0x0}};
// 35: Medefaidrin default style
constexpr CodeRange kMedfRanges[] = {{0x16E40, 0x16E9F}};
// Medefaidrin, Osage and Thai have seven strings each, the most of any style. Here 0x1 appears
// three times, including on the last string.
constexpr BlueString kMedfBlues[] = {
    {U"𖹀𖹁𖹂𖹃𖹄𖹅", 0x1}, {U"𖹅𖹆𖹇𖹈𖹉𖹊", 0x20}, {U"𖹪𖹫𖹬𖹭𖹮𖹯", 0x1}, {U"𖹯𖹰𖹱𖹲𖹳𖹴", 0x9}, {U"𖹴𖹵𖹶𖹷𖹸𖹹", 0x40}, {U"𖹹𖹺𖹻𖹼𖹽𖹾", 0x0},
    {U"𖹾𖹿𖹠𖹡𖹢𖹣", 0x1}
};
// 36: Mongolian default style
constexpr CodeRange kMongRanges[] = {{0x1800, 0x18AF}, {0x11660, 0x1167F}};
constexpr CodeRange kMongNonBase[] = {{0x180B, 0x180F}, {0x1885, 0x18A9}};
constexpr BlueString kMongBlues[] = {{U"ᠠᠤᠨᠬᠰᠴ", 0x1}, {U"ᠥᠩᠭᠱᠵᠹ", 0x0}};
// 37: Myanmar default style
constexpr CodeRange kMymrRanges[] = {{0x1000, 0x104F}, {0x1050, 0x109F}, {0xA9E0, 0xA9FF}, {0xAA60, 0xAA7F}};
// Runs fall on both sides of 0x1050 in the split Myanmar block. Each of the two extension ranges
// adds a single point.
constexpr CodeRange kMymrNonBase[] = {
    {0x102D, 0x1037}, {0x1039, 0x103A}, {0x103D, 0x103E}, {0x1058, 0x1059}, {0x105E, 0x1060}, {0x1071, 0x1074},
    {0x1082, 0x1082}, {0x1085, 0x1086}, {0x108D, 0x108D}, {0x109D, 0x109D}, {0xA9E5, 0xA9E5}, {0xAA7C, 0xAA7C}
};
constexpr BlueString kMymrBlues[] = {{U"ကဂငဆဈည", 0x9}, {U"စဇဉဋဍဏ", 0x0}, {U"ညဌဎတဒန", 0x1}, {U"ဏထဓပဗမ", 0x0}};
// 38: N'Ko default style
constexpr CodeRange kNkooRanges[] = {{0x7C0, 0x7FF}};
constexpr CodeRange kNkooNonBase[] = {{0x7EB, 0x7F3}, {0x7FD, 0x7FD}};
constexpr BlueString kNkooBlues[] = {{U"ߊߋߌߍߎߏ", 0x1}, {U"ߏߐߑߒߓߔ", 0x0}, {U"ߔߕߖߗߘߙ", 0x9}, {U"ߙߚߛߜߝߞ", 0x40}};
// 39: Ol Chiki default style
constexpr CodeRange kOlckRanges[] = {{0x1C50, 0x1C7F}};
constexpr BlueString kOlckBlues[] = {{U"ᱚᱛᱜᱝᱞᱟ", 0x1}, {U"ᱟᱠᱡᱢᱣᱤ", 0x0}};
// 40: Old Turkic default style
constexpr CodeRange kOrkhRanges[] = {{0x10C00, 0x10C4F}};
constexpr BlueString kOrkhBlues[] = {{U"𐰀𐰃𐰆𐰉𐰌𐰏", 0x1}, {U"𐰅𐰈𐰋𐰎𐰑𐰔", 0x0}};
// 41: Osage default style
constexpr CodeRange kOsgeRanges[] = {{0x104B0, 0x104FF}};
constexpr BlueString kOsgeBlues[] = {
    {U"𐒰𐒱𐒲𐒳𐒴𐒵", 0x1}, {U"𐒵𐒶𐒷𐒸𐒹𐒺", 0x20}, {U"𐓢𐓣𐓤𐓥𐓦𐓧", 0x0}, {U"𐓧𐓨𐓩𐓪𐓫𐓬", 0x9}, {U"𐓬𐓭𐓮𐓯𐓰𐓱", 0x40}, {U"𐓱𐓲𐓳𐓴𐓵𐓶", 0x1},
    {U"𐓶𐓷𐓸𐓹𐓺𐓻", 0x0}
};
// 42: Osmanya default style
constexpr CodeRange kOsmaRanges[] = {{0x10480, 0x104AF}};
constexpr BlueString kOsmaBlues[] = {{U"𐒀𐒁𐒂𐒃𐒄𐒅", 0x1}, {U"𐒅𐒆𐒇𐒈𐒉𐒊", 0x0}};
// 43: Hanifi Rohingya default style
constexpr CodeRange kRohgRanges[] = {{0x10D00, 0x10D3F}};
// Flags 0x1, 0x0, 0x4: the same three-string layout as Arabic.
constexpr BlueString kRohgBlues[] = {{U"𐴀𐴁𐴂𐴃𐴄𐴅", 0x1}, {U"𐴅𐴆𐴇𐴈𐴉𐴊", 0x0}, {U"𐴊𐴋𐴌𐴍𐴎𐴏", 0x4}};
// 44: Saurashtra default style
constexpr CodeRange kSaurRanges[] = {{0xA880, 0xA8DF}};
constexpr CodeRange kSaurNonBase[] = {{0xA880, 0xA881}, {0xA8B4, 0xA8C5}};
constexpr BlueString kSaurBlues[] = {{U"ꢂꢄꢆꢈꢊꢌ", 0x1}, {U"ꢇꢉꢋꢍꢏꢑ", 0x0}};
// 45: Shavian default style
constexpr CodeRange kShawRanges[] = {{0x10450, 0x1047F}};
constexpr BlueString kShawBlues[] = {
    {U"𐑐𐑒𐑔𐑖𐑘𐑚", 0x1}, {U"𐑕𐑗𐑙𐑛𐑝𐑟", 0x0}, {U"𐑚𐑜𐑞𐑠𐑢𐑤", 0x0}, {U"𐑟𐑡𐑣𐑥𐑧𐑩", 0x9}, {U"𐑤𐑦𐑨𐑪𐑬𐑮", 0x40}
};
// 46: Sinhala default style
constexpr CodeRange kSinhRanges[] = {{0xD80, 0xDFF}};
constexpr CodeRange kSinhNonBase[] = {{0xD81, 0xD81}, {0xDCA, 0xDCA}, {0xDD2, 0xDD6}};
// Sinhala measures three strings, the first flagged 0x1 and the other two 0x0.
constexpr BlueString kSinhBlues[] = {{U"අඈඋඎඑඔ", 0x1}, {U"ඊඍඐඓඖග", 0x0}, {U"ඏඒඕඛඞඡ", 0x0}};
// 47: Sundanese default style
constexpr CodeRange kSundRanges[] = {{0x1B80, 0x1BBF}, {0x1CC0, 0x1CCF}};
constexpr CodeRange kSundNonBase[] = {{0x1B80, 0x1B81}, {0x1BA2, 0x1BAD}};
constexpr BlueString kSundBlues[] = {{U"ᮃᮅᮇᮉᮋᮍ", 0x1}, {U"ᮈᮊᮌᮎᮐᮒ", 0x0}, {U"ᮍᮏᮑᮓᮕᮗ", 0x0}};
// 48: Tamil default style
constexpr CodeRange kTamlRanges[] = {{0xB80, 0xBFF}, {0x11FC0, 0x11FFF}};
constexpr CodeRange kTamlNonBase[] = {{0xB82, 0xB82}, {0xBC0, 0xBC0}, {0xBCD, 0xBCD}};
constexpr BlueString kTamlBlues[] = {{U"ஃஅஆஇஈஉ", 0x1}, {U"உஊஎஏஐஒ", 0x0}};
// 49: Tai Viet default style
constexpr CodeRange kTavtRanges[] = {{0xAA80, 0xAADF}};
constexpr CodeRange kTavtNonBase[] = {
    {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8}, {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1}
};
constexpr BlueString kTavtBlues[] = {{U"ꪀꪃꪆꪉꪌꪏ", 0x1}, {U"ꪅꪈꪋꪎꪑꪔ", 0x0}};
// 50: Telugu default style
constexpr CodeRange kTeluRanges[] = {{0xC00, 0xC7F}};
constexpr CodeRange kTeluNonBase[] = {
    {0xC00, 0xC00}, {0xC04, 0xC04}, {0xC3C, 0xC40}, {0xC46, 0xC4D}, {0xC55, 0xC56}, {0xC62, 0xC63}
};
constexpr BlueString kTeluBlues[] = {{U"అఇఉఋఎఐ", 0x1}, {U"ఊఌఏఒఔఖ", 0x0}};
// 51: Tifinagh default style
constexpr CodeRange kTfngRanges[] = {{0x2D30, 0x2D7F}};
constexpr BlueString kTfngBlues[] = {{U"ⴰⴲⴴⴶⴸⴺ", 0x1}, {U"ⴵⴷⴹⴻⴽⴿ", 0x0}};
// 52: Thai default style
constexpr CodeRange kThaiRanges[] = {{0xE00, 0xE7F}};
constexpr CodeRange kThaiNonBase[] = {{0xE31, 0xE31}, {0xE34, 0xE3A}, {0xE47, 0xE4E}};
// Thai's seven flags are 0x9, 0x0, 0x1, 0x1, 0x0, 0x0, 0x0.
constexpr BlueString kThaiBlues[] = {
    {U"กฃฅงฉซ", 0x9}, {U"ฆจชฌฎฐ", 0x0}, {U"ซญฏฑณต", 0x1}, {U"ฐฒดถธบ", 0x1}, {U"ตทนปฝฟ", 0x0}, {U"บผพภยฤ", 0x0},
    {U"ฟมรลวษ", 0x0}
};
// 53: Vai default style
constexpr CodeRange kVaiiRanges[] = {{0xA500, 0xA63F}};
constexpr BlueString kVaiiBlues[] = {{U"ꔀꔏꔞꔭꔼꕋ", 0x1}, {U"ꔅꔔꔣꔲꕁꕐ", 0x0}};
// 54: Limbu
constexpr CodeRange kLimbRanges[] = {{0x1900, 0x194F}};
// Limbu has ranges and non-base runs but no blue table of its own. kStyles points it at
// kLatnBlues, as it does Oriya, Syloti Nagri and Tibetan.
constexpr CodeRange kLimbNonBase[] = {{0x1920, 0x1928}, {0x1932, 0x1932}, {0x1939, 0x193B}};
// 55: Oriya
constexpr CodeRange kOryaRanges[] = {{0xB00, 0xB7F}};
constexpr CodeRange kOryaNonBase[] = {
    {0xB01, 0xB01}, {0xB3C, 0xB3C}, {0xB3F, 0xB44}, {0xB4D, 0xB4D}, {0xB55, 0xB56}, {0xB62, 0xB63}
};
// 56: Syloti Nagri
constexpr CodeRange kSyloRanges[] = {{0xA800, 0xA82F}};
constexpr CodeRange kSyloNonBase[] = {
    {0xA802, 0xA802}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xA82C, 0xA82C}
};
// 57: Tibetan
constexpr CodeRange kTibtRanges[] = {{0xF00, 0xFFF}};
constexpr CodeRange kTibtNonBase[] = {
    {0xF18, 0xF19}, {0xF35, 0xF37}, {0xF39, 0xF39}, {0xF71, 0xF7E}, {0xF80, 0xF84}, {0xF86, 0xF87}, {0xF8D, 0xF97},
    {0xF99, 0xFBC}, {0xFC6, 0xFC6}
};

}  // namespace

// The array index is the style number written above each table, from 0 (Adlam) to 58 (CJKV
// ideographs). Each record holds, in order, a display name, a tag, the blue strings, the ranges
// and the non-base runs. Every tag has four letters except "lao".
const std::array<StyleRecord, kStyleCount> kStyles = {{
    {"Adlam default style", "adlm", kAdlmBlues, kAdlmRanges, kAdlmNonBase},
    {"Arabic default style", "arab", kArabBlues, kArabRanges, kArabNonBase},
    {"Armenian default style", "armn", kArmnBlues, kArmnRanges, kArmnNonBase},
    {"Avestan default style", "avst", kAvstBlues, kAvstRanges, kAvstNonBase},
    {"Bamum default style", "bamu", kBamuBlues, kBamuRanges, kBamuNonBase},
    {"Bengali default style", "beng", kBengBlues, kBengRanges, kBengNonBase},
    {"Buhid default style", "buhd", kBuhdBlues, kBuhdRanges, kBuhdNonBase},
    {"Chakma default style", "cakm", kCakmBlues, kCakmRanges, kCakmNonBase},
    {"Canadian Syllabics default style", "cans", kCansBlues, kCansRanges, {}},
    {"Carian default style", "cari", kCariBlues, kCariRanges, {}},
    {"Cherokee default style", "cher", kCherBlues, kCherRanges, {}},
    {"Coptic default style", "copt", kCoptBlues, kCoptRanges, kCoptNonBase},
    {"Cypriot default style", "cprt", kCprtBlues, kCprtRanges, {}},
    {"Cyrillic", "cyrl", kCyrlBlues, kCyrlRanges, kCyrlNonBase},
    {"Devanagari default style", "deva", kDevaBlues, kDevaRanges, kDevaNonBase},
    {"Deseret default style", "dsrt", kDsrtBlues, kDsrtRanges, {}},
    {"Ethiopic default style", "ethi", kEthiBlues, kEthiRanges, kEthiNonBase},
    {"Georgian (Mkhedruli) default style", "geor", kGeorBlues, kGeorRanges, {}},
    {"Georgian (Khutsuri) default style", "geok", kGeokBlues, kGeokRanges, {}},
    {"Glagolitic default style", "glag", kGlagBlues, kGlagRanges, kGlagNonBase},
    {"Gothic default style", "goth", kGothBlues, kGothRanges, {}},
    {"Greek", "grek", kGrekBlues, kGrekRanges, kGrekNonBase},
    {"Gujarati default style", "gujr", kGujrBlues, kGujrRanges, kGujrNonBase},
    {"Gurmukhi default style", "guru", kGuruBlues, kGuruRanges, kGuruNonBase},
    {"Hebrew default style", "hebr", kHebrBlues, kHebrRanges, kHebrNonBase},
    {"Kayah Li default style", "kali", kKaliBlues, kKaliRanges, kKaliNonBase},
    {"Khmer default style", "khmr", kKhmrBlues, kKhmrRanges, kKhmrNonBase},
    {"Khmer Symbols default style", "khms", kKhmsBlues, kKhmsRanges, {}},
    {"Kannada default style", "knda", kKndaBlues, kKndaRanges, kKndaNonBase},
    {"Lao default style", "lao", kLaoBlues, kLaoRanges, kLaoNonBase},
    {"Latin subscript", "latb", kLatbBlues, kLatbRanges, {}},
    {"Latin superscript", "latp", kLatpBlues, kLatpRanges, {}},
    {"Latin", "latn", kLatnBlues, kLatnRanges, kLatnNonBase},
    {"Lisu default style", "lisu", kLisuBlues, kLisuRanges, {}},
    {"Malayalam default style", "mlym", kMlymBlues, kMlymRanges, kMlymNonBase},
    {"Medefaidrin default style", "medf", kMedfBlues, kMedfRanges, {}},
    {"Mongolian default style", "mong", kMongBlues, kMongRanges, kMongNonBase},
    {"Myanmar default style", "mymr", kMymrBlues, kMymrRanges, kMymrNonBase},
    {"N'Ko default style", "nkoo", kNkooBlues, kNkooRanges, kNkooNonBase},
    {"Ol Chiki default style", "olck", kOlckBlues, kOlckRanges, {}},
    {"Old Turkic default style", "orkh", kOrkhBlues, kOrkhRanges, {}},
    {"Osage default style", "osge", kOsgeBlues, kOsgeRanges, {}},
    {"Osmanya default style", "osma", kOsmaBlues, kOsmaRanges, {}},
    {"Hanifi Rohingya default style", "rohg", kRohgBlues, kRohgRanges, {}},
    {"Saurashtra default style", "saur", kSaurBlues, kSaurRanges, kSaurNonBase},
    {"Shavian default style", "shaw", kShawBlues, kShawRanges, {}},
    {"Sinhala default style", "sinh", kSinhBlues, kSinhRanges, kSinhNonBase},
    {"Sundanese default style", "sund", kSundBlues, kSundRanges, kSundNonBase},
    {"Tamil default style", "taml", kTamlBlues, kTamlRanges, kTamlNonBase},
    {"Tai Viet default style", "tavt", kTavtBlues, kTavtRanges, kTavtNonBase},
    {"Telugu default style", "telu", kTeluBlues, kTeluRanges, kTeluNonBase},
    {"Tifinagh default style", "tfng", kTfngBlues, kTfngRanges, {}},
    {"Thai default style", "thai", kThaiBlues, kThaiRanges, kThaiNonBase},
    {"Vai default style", "vaii", kVaiiBlues, kVaiiRanges, {}},
    {"Limbu", "limb", kLatnBlues, kLimbRanges, kLimbNonBase},
    {"Oriya", "orya", kLatnBlues, kOryaRanges, kOryaNonBase},
    {"Syloti Nagri", "sylo", kLatnBlues, kSyloRanges, kSyloNonBase},
    {"Tibetan", "tibt", kLatnBlues, kTibtRanges, kTibtNonBase},
    {"CJKV ideographs default style", "hani", kHaniBlues, kHaniRanges, kHaniNonBase},
}};

std::size_t style_for_code(std::uint32_t code) noexcept {
    if (code <= 12) return code;
    if (code >= 22 && code <= 29) return code - 9;
    if (code >= 39 && code <= 47) return code - 18;
    if (code == 58) return 30;
    if (code == 59) return 31;
    if (code == 57) return 32;
    if (code >= 60 && code <= 65) return code - 27;
    // This test and the next both subtract 28, so together they cover the single block 67..86.
    if (code >= 67 && code <= 83) return code - 28;
    if (code >= 84 && code <= 86) return code - 28;
    return kFallbackStyle;
}

// Inverts style_for_code for styles 0..58, so any code inside the blocks listed there maps back to
// itself. Example: style 27 gives 27 + 18 = 45.
std::uint16_t code_for_style(std::size_t style) noexcept {
    if (style <= 12) return static_cast<std::uint16_t>(style);
    if (style <= 20) return static_cast<std::uint16_t>(style + 9);
    if (style <= 29) return static_cast<std::uint16_t>(style + 18);
    if (style == 30) return 58;
    if (style == 31) return 59;
    if (style == 32) return 57;
    if (style <= 38) return static_cast<std::uint16_t>(style + 27);
    if (style <= 58) return static_cast<std::uint16_t>(style + 28);
    // Any style past 58 gets 86, the code that style_for_code maps to style 58.
    return 86;
}

namespace {

struct StandardCharacters {
    std::string_view tag;
    std::u32string_view chars;
};

// Holds one entry per tag in kStyles, sorted here by tag rather than by style number. Each entry
// lists one to four code points. Limbu, Oriya, Syloti Nagri and Tibetan each list only the first
// of Latin's code points.
constexpr StandardCharacters kStandard[] = {
    {"adlm", U"\U0001E90C\U0001E92E"}, {"arab", U"\u0644\u062D\u0640"},
    {"armn", U"\u057D\u054D"},         {"avst", U"\U00010B1A"},
    {"bamu", U"\uA6C1\uA6EF"},         {"beng", U"\u09E6\u09EA"},
    {"buhd", U"\u174B\u174F"},         {"cakm", U"\U00011124\U00011109\U0001111B"},
    {"cans", U"\u144C\u14DA"},         {"cari", U"\U000102AB\U000102C9"},
    {"cher", U"\u13A4\u13C5\uAB95"},   {"copt", U"\u2C9E\u2C9F"},
    {"cprt", U"\U00010805\U00010823"}, {"cyrl", U"\u043E\u041E"},
    {"deva", U"\u0920\u0935\u091F"},   {"dsrt", U"\U00010404\U0001042C"},
    {"ethi", U"\u12D0"},               {"geok", U"\u10B6\u10B1\u2D19"},
    {"geor", U"\u10D8\u10D4\u10D0\u1CBF"}, {"glag", U"\u2C15\u2C45"},
    {"goth", U"\U00010334\U0001033E\U00010343"}, {"grek", U"\u03BF\u039F"},
    {"gujr", U"\u0A9F\u0AE6"},         {"guru", U"\u0A20\u0A30\u0A66"},
    {"hani", U"\u7530\u56D7"},         {"hebr", U"\u05DD"},
    {"kali", U"\uA90D\uA900"},         {"khmr", U"\u17E0"},
    {"khms", U"\u19E1\u19EA"},         {"knda", U"\u0CE6\u0CAC"},
    {"lao", U"\u0ED0"},                {"latb", U"\u2092\u2080"},
    {"latn", U"\u006F\u004F\u0030"},   {"latp", U"\u1D52\u1D3C\u2070"},
    {"limb", U"\u006F"},               {"lisu", U"\uA4F3"},
    {"medf", U"\U00016E61\U00016E5B\U00016E6F"}, {"mlym", U"\u0D20\u0D31"},
    {"mong", U"\u1842\u182A"},         {"mymr", U"\u101D\u1004\u1002"},
    {"nkoo", U"\u07CB\u07C0"},         {"olck", U"\u1C5B"},
    {"orkh", U"\U00010C17"},           {"orya", U"\u006F"},
    {"osge", U"\U000104C2\U000104EA"}, {"osma", U"\U00010486\U000104A0"},
    {"rohg", U"\U00010D30"},           {"saur", U"\uA89D\uA8D0"},
    {"shaw", U"\U00010474"},           {"sinh", U"\u0DA7"},
    {"sund", U"\u1BB0"},               {"sylo", U"\u006F"},
    {"taml", U"\u0BE6"},               {"tavt", U"\uAA92\uAAAB"},
    {"telu", U"\u0C66\u0C67"},         {"tfng", U"\u2D54"},
    {"thai", U"\u0E32\u0E45\u0E50"},   {"tibt", U"\u006F"},
    {"vaii", U"\uA613\uA59C\uA5B4"},
};

// A linear comparison over a short list; an empty list yields false.
bool tag_in(std::string_view tag, std::initializer_list<std::string_view> tags) noexcept {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

// Scans linearly and returns the first entry whose tag matches. An unknown tag yields an empty
// span. The span views a string literal's static storage, so it stays valid after the call.
std::span<const char32_t> standard_characters(std::string_view tag) noexcept {
    for (const auto& s : kStandard) {
        if (s.tag == tag) return {s.chars.data(), s.chars.size()};
    }
    return {};
}

// True for the ideograph style and for the four styles whose records borrow kLatnBlues.
bool uses_cjk_writing_system(std::string_view tag) noexcept {
    return tag_in(tag, {"hani", "limb", "orya", "sylo", "tibt"});
}
// The same four borrowing styles, without "hani", even though their records still point at
// kLatnBlues.
bool has_no_blue_zones(std::string_view tag) noexcept { return tag_in(tag, {"limb", "orya", "sylo", "tibt"}); }
bool has_cjk_blue_zones(std::string_view tag) noexcept { return tag == "hani"; }
// Bengali, Devanagari and Gurmukhi, three of these five tags, are the only styles with a 0xD blue
// string.
bool has_script_flag(std::string_view tag) noexcept { return tag_in(tag, {"beng", "deva", "goth", "guru", "mong"}); }

}  // namespace lettrine::autohint::styles
