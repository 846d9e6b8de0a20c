/*
 * Holds the keyword tables of script cells as constant arrays and publishes each one to other code
 * only as a read-only span. An entry turns a keyword into a mask, a value or both, and what those
 * two columns mean differs from table to table: independent bits in one, a plain number in
 * another. The same word may stand in several tables with different numbers, so a mask has meaning
 * only together with the table it came from. Nothing here searches; users walk the spans from the
 * first entry.
 */
#include "script/attrvocabulary.h"

namespace {

// An entry sets either a mask bit or a value, never both: edittag gives bit 0x20 with value 0,
// qnum gives value 27 with mask 0. Bits can be combined in one cell, while the values are plain
// numbers and must not be ORed. Two pairs share a result: cn and wmh both give 0x2, centre and
// center both give 13, so the keyword cannot be recovered from the number alone.
const AttrEntry textAttr[] = {
    { u"linktag", 0x40, 0, u"连线题" },
    { u"edittag", 0x20, 0, u"填空题" },
    { u"choosetag", 0x80, 0, u"选择题" },
    { u"judgetag", 0x100, 0, u"判断题" },
    { u"ig", 0x1000, 0, u"忽略该文本" },
    { u"en", 0x1, 0, u"英文" },
    { u"cn", 0x2, 0, u"中文" },
    { u"game", 0x2000, 0, u"游戏名称" },
    { u"extra", 0x10000, 0, u"以供调用文本" },
    { u"word", 0, 10, u"文本为单词" },
    { u"letter", 0, 11, u"文本为字母" },
    { u"wmh", 0x2, 0, u"汉字描红" },
    { u"xml", 0x20000, 0, u"文本为XML格式" },
    { u"ced", 0x40000, 0, u"调用外部数据(直拼法)显示文本" },
    { u"py", 0x80000, 0, u"拼音跳动显示" },
    { u"left", 0, 12, u"文本左对齐显示" },
    { u"centre", 0, 13, u"文本居中显示" },
    { u"center", 0, 13, u"文本居中显示" },
    { u"right", 0, 14, u"文本右对齐显示" },
    { u"newline", 0, 15, u"文本换行显示" },
    { u"cword", 0, 16, u"中文词空行" },
    { u"setflush", 0, 17, u"顶格" },
    { u"qnum", 0, 27, u"题目号" },
    { u"answer", 0x400, 0, u"题目显示答案" },
    { u"nar", 0x800, 0, u"表示该题目答案在判断时应该判断为非全对" },
    { u"strokes", 0x100000, 0, u"判断笔顺" },
    { u"radical", 0x200000, 0, u"找包含偏旁的字以及判断该字是否含有该偏旁" },
    { u"word-pair", 0x400000, 0, u"根据字组词" },
    { u"crossword", 0x800000, 0, u"搜索填词" },
    { u"antonymy", 0x1000000, 0, u"搜索反义词" },
    { u"synonym", 0x2000000, 0, u"搜索同义词" },
    { u"add-radical", 0x4000000, 0, u"搜索加偏旁" },
    { u"reduce-radical", 0x8000000, 0, u"搜索减偏旁" },
    { u"analysis", 0x10000000, 0, u"该文本包含控制字需要解析" },
    { u"unique", 0x20000000, 0, u"答案文本唯一" },
    { u"textshow", 0x8000, 0, u"表示该文本需要显示" },
    { u"textreg", 0x40000000, 0, u"语音识别文本" },
    { u"matrixpt", 0, 28, u"连线题一项所在矩阵的点坐标" },
    { u"hyperlink", 0, 29, u"超链接" },
};
// Ties the array to the count the header states; adding or dropping an entry stops the build until
// both are brought in line.
static_assert(std::size(textAttr) == 39);

// The languages jp, fr and de are numbers in a two-bit field, not separate flags: fr (0x3000000)
// is jp (0x2000000) and de (0x1000000) together. Test them by masking with 0x3000000 and
// comparing, since a plain bit test for de would also accept fr. The spellings explain and exp,
// and k6q and k6q_ignore, are aliases with equal masks.
const AttrEntry voiceAttr[] = {
    { u"c0", 0x1, 0, u"每次点读" },
    { u"c1", 0x2, 0, u"第一次点击" },
    { u"c2", 0x4, 0, u"第二次点击" },
    { u"se", 0x100, 0, u"音效" },
    { u"page", 0x200, 0, u"有辅导" },
    { u"en", 0x10, 0, u"英文" },
    { u"cn", 0x20, 0, u"中文" },
    { u"jp", 0x2000000, 0, u"日语" },
    { u"fr", 0x3000000, 0, u"法语" },
    { u"de", 0x1000000, 0, u"德语" },
    { u"uk", 0x40, 0, u"英式语音" },
    { u"us", 0x80, 0, u"美式语音" },
    { u"re", 0x400, 0, u"重复语音" },
    { u"explain", 0x800, 0, u"解释语音" },
    { u"exp", 0x800, 0, u"解释语音" },
    { u"ew", 0x2000, 0, u"错误解释语音" },
    { u"k6q", 0x1000, 0, u"K6Q机型忽略该语音" },
    { u"k6q_ignore", 0x1000, 0, u"K6Q机型忽略该语音" },
    { u"guide", 0x4000, 0, u"引导语音" },
    { u"ask", 0x8000, 0, u"出题语音" },
    { u"over", 0x10000, 0, u"结束语音" },
    { u"again", 0x20000, 0, u"多次点击同一勾勒" },
    { u"ced", 0x40000, 0, u"调用外部数据(直拼法)显示文本" },
    { u"read", 0x80000, 0, u"直拼法整读语音" },
    { u"background", 0x100000, 0, u"书本页背景音" },
    { u"guidsing", 0x400000, 0, u"讲解语音中的歌谣" },
    { u"teach", 0x800000, 0, u"老师来指导" },
};
static_assert(std::size(voiceAttr) == 27);

// These bits overlap those of textAttr (st and en are both 0x1), so the two masks need separate
// variables. The capital C counts under keywordEquals: pic_c0 would not match.
const AttrEntry pictureAttr[] = {
    { u"st", 0x1, 0, u"图片上显示了文本" },
    { u"pic_C0", 0x8, 0, u"表示每次点击显示" },
    { u"pic_C1", 0x10, 0, u"表示第一次点击显示" },
    { u"pic_C2", 0x20, 0, u"表示第二次点击显示" },
    { u"pic_link", 0x40, 0, u"表示选择题图片" },
    { u"pic_choose", 0x80, 0, u"表示选择题图片" },
};

// SpecialAttrBits in the header repeats most of these masks by name, so a changed bit must be
// changed in both places.
const AttrEntry specialAttr[] = {
    { u"kok", 0x1, 0, u"K歌" },
    { u"art", 0x4, 0, u"分布艺术" },
    { u"rhythm", 0x8, 0, u"节奏游戏" },
    { u"color", 0x10, 0, u"填色游戏" },
    { u"line", 0x20, 0, u"连线画图" },
    { u"egg", 0x40, 0, u"彩蛋音乐会" },
    { u"sreg", 0x100, 0, u"句子识别" },
    { u"creg", 0x200, 0, u"中文识别" },
    { u"kreg", 0x800, 0, u"关键字识别" },
    { u"wreg", 0x80, 0, u"单词识别" },
    { u"preg", 0x400, 0, u"汉字拼音识别" },
    { u"hreg", 0x2000, 0, u"手写识别" },
    { u"tutor", 0x1000, 0, u"教辅内容" },
    { u"choose", 0x8000, 0, u"多选题" },
    { u"find", 0x10000, 0, u"寻找物体" },
    { u"classify", 0x4000, 0, u"归类题" },
    { u"ced", 0x20000, 0, u"调用外部数据" },
};
static_assert(std::size(specialAttr) == 17);

// The mask column holds a kind number here, to be compared whole: 3 is newsg, not kidsg and chldsg
// together. The two spellings of kinds 2 and 5 are aliases.
const AttrEntry songKinds[] = {
    { u"kidsg", 1, 0, u"幼儿儿歌" },
    { u"chldsg", 2, 0, u"儿童歌曲" },
    { u"childsg", 2, 0, u"儿童歌曲" },
    { u"newsg", 3, 0, u"" },
    { u"tvsg", 4, 0, u"影视歌曲" },
    { u"egsg", 5, 0, u"英文歌曲" },
    { u"engsg", 5, 0, u"英文歌曲" },
};

// The mask alone does not identify an entry: preg and cpreg share 0x20 and differ only in the
// value, 0 against 1. The recognition words are numbered differently from specialAttr, where sreg
// is 0x100 and not 0x10.
const AttrEntry quizScreenKinds[] = {
    { u"", 0x0, 0, u"认读测验" },
    { u"screen", 0x1, 0, u"屏幕测验" },
    { u"creg", 0x2, 0, u"中文识别" },
    { u"kreg", 0x4, 0, u"关键字识别" },
    { u"preg", 0x20, 0, u"汉字拼音识别" },
    { u"cpreg", 0x20, 1, u"汉字拼音识别：图片相关" },
    { u"wreg", 0x8, 0, u"单词识别" },
    { u"sreg", 0x10, 0, u"句子识别" },
    { u"hreg", 0x40, 0, u"手写识别" },
};

const AttrEntry quizTags[] = {
    { u"circletag", 0x1, 0, u"圈" },
    { u"checktag", 0x2, 0, u"勾" },
    { u"linetag", 0x4, 0, u"线" },
    { u"fill", 0x8, 0, u"填" },
};

// Both columns are bit sets here, giving two separate 32-bit words: sen sets 0x40 in the mask,
// link sets 64 in the value, and the two do not clash. The entry tutor sets no bit in either, so
// it can be recognised by its keyword only. Short words such as p begin longer ones such as pgh
// and ptc, which is why items must be compared whole.
const AttrEntry textKinds[] = {
    { u"wod", 0x10, 0, u"单词" },
    { u"pj", 0x20, 0, u"书写显示笔迹" },
    { u"sen", 0x40, 0, u"句子" },
    { u"pgh", 0x80, 0, u"段" },
    { u"let", 0x100, 0, u"字母" },
    { u"ins", 0x200, 0, u"不完整的句子" },
    { u"sg", 0x1000, 0, u"歌曲" },
    { u"ptc", 0x2000, 0, u"练习" },
    { u"vb", 0x4000, 0, u"词汇" },
    { u"ps", 0x8000, 0, u"音标" },
    { u"zjzd", 0x10000, 0, u"无需启动题目，直接作答" },
    { u"lstart", 0x20000, 0, u"听力题型中，点击该属性表示需要启动听力作答" },
    { u"author", 0x40000, 0, u"作者属性" },
    { u"p", 0x100000, 0, u"页" },
    { u"m", 0x200000, 0, u"模块" },
    { u"u", 0x400000, 0, u"单元" },
    { u"l", 0x800000, 0, u"课" },
    { u"t", 0x1000000, 0, u"标题" },
    { u"lst", 0x10000000, 0, u"听课文勾勒" },
    { u"main", 0x20000000, 0, u"主勾勒/正文" },
    { u"dp", 0x1, 0, u"描述性图" },
    { u"dlp", 0x2, 0, u"对话性图" },
    { u"mls", 0x4, 0, u"无意义的图" },
    { u"t2", 0x2000000, 0, u"二级标题或大题" },
    { u"t3", 0x4000000, 0, u"三级标题或大题" },
    { u"subtitle", 0x8000000, 0, u"小标题" },
    { u"show", 0x800, 0, u"隐藏勾勒文本显示" },
    { u"listen", 0x40000000, 0, u"听力材料勾勒" },
    { u"rhyme", 0x80000000, 0, u"诗属性" },
    { u"gesture", 0x80000, 0, u"答题手势" },
    { u"edit", 0, 32, u"填空题" },
    { u"tag", 0, 16, u"勾勒区有答案（保存在文本）" },
    { u"link", 0, 64, u"连线题" },
    { u"choose", 0, 128, u"选择题" },
    { u"judge", 0, 256, u"判断题" },
    { u"wmh", 0, 1, u"单词/汉字描红" },
    { u"lmh", 0, 2, u"拼音描红" },
    { u"orderlink", 0, 8, u"按顺序连线题" },
    { u"findpartner", 0, 1024, u"找小伙伴题" },
    { u"exlink", 0, 2048, u"扩展连线题" },
    { u"level", 0, 0x10000, u"目录勾勒" },
    { u"fques", 0, 8192, u"填空题中的主题干部分" },
    { u"exchoose", 0, 16384, u"扩展选择题" },
    { u"ng_end", 0, 32768, u"背景音结束勾勒" },
    { u"extag", 0, 4096, u"扩展答案" },
    { u"seg", 0, 0x20000, u"一个语音分割多个" },
    { u"test", 0, 0x40000, u"进入测验" },
    { u"game", 0, 0x80000, u"进入游戏" },
    { u"amh", 0, 0x100000, u"字母描红" },
    { u"swfs", 0, 0x200000, u"动漫片段" },
    { u"spd", 0, 0x400000, u"标识为有特殊数据" },
    { u"dmh", 0, 0x800000, u"描红直接进入写" },
    { u"rmh", 0, 0x1000000, u"描红进入认" },
    { u"nmh", 0, 0x2000000, u"数字描红" },
    { u"record", 0, 0x4000000, u"进入录音" },
    { u"ck", 0, 0x8000000, u"连续点击勾勒" },
    { u"tutor", 0, 0, u"教辅开始解析行" },
    { u"line", 0, 0x20000000, u"画线题" },
    { u"revise", 0, 0x40000000, u"改错题" },
    // The value column is a signed int in the record; the bit pattern is what
    // the generator stores.
    { u"paragraph", 0, int(0x80000000u), u"段落属性" },
};
static_assert(std::size(textKinds) == 60);

// One bit for each entry, so modes can be combined; wreg and sreg again have bits of their own,
// unrelated to the other tables.
const KeywordFlag clickModes[] = {
    { u"C0_Random", 0x1 },
    { u"C1_Random", 0x2 },
    { u"C2_Random", 0x4 },
    { u"CRepeat_1", 0x8 },
    { u"wreg", 0x10 },
    { u"sreg", 0x20 },
    { u"tip", 0x100 },
    { u"evaluate", 0x200 },
    { u"soundmark", 0x400 },
};

// Each value equals the entry's position, counted from 0.
const KeywordValue wordKinds[]
    = { { 0, u"k_word" }, { 1, u"k_phs" }, { 2, u"k_sen" }, { 3, u"k_know" } };
const KeywordValue textKindsDict[]
    = { { 0, u"kt_lead" }, { 1, u"kt_tran" }, { 2, u"kt_read" }, { 3, u"kt_ans" } };
// The four kt_ words repeat textKindsDict and must follow it when it changes; k_exp and k_eg
// belong to neither kind table.
const char16_t *const subRowKeywords[]
    = { u"k_exp", u"k_eg", u"kt_lead", u"kt_tran", u"kt_read", u"kt_ans" };

} // namespace

// The spans copy nothing: they point at the arrays above, which live as long as the program, and
// take their lengths from them. A const at namespace scope is private to its source file unless
// declared extern before, so the header's declarations are what make these names visible
// elsewhere.
const std::span<const AttrEntry> g_textAttrTable(textAttr);
const std::span<const AttrEntry> g_voiceAttrTable(voiceAttr);
const std::span<const AttrEntry> g_pictureAttrTable(pictureAttr);
const std::span<const AttrEntry> g_specialAttrTable(specialAttr);
const std::span<const AttrEntry> g_songKindTable(songKinds);
const std::span<const AttrEntry> g_quizScreenKinds(quizScreenKinds);
const std::span<const AttrEntry> g_quizTagTable(quizTags);
const std::span<const AttrEntry> g_textKindTable(textKinds);
const std::span<const KeywordFlag> g_clickModeTable(clickModes);
const std::span<const KeywordValue> g_dictWordKindTable(wordKinds);
const std::span<const KeywordValue> g_dictTextKindTable(textKindsDict);
const std::span<const char16_t *const> g_dictSubRowKeywords(subRowKeywords);
