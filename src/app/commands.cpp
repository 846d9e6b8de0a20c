/*
 * Supplies the fixed data behind the main window's menus, toolbar and status bar, and finds a
 * command by its number. Each list is built at its first request and then shared as a constant, so
 * callers get references to the same data. The command number ties the lists together: a toolbar
 * button carries only a number and a short caption, while the menu text and place come from the
 * command table. Handlers are not kept here.
 */
#include "app/commands.h"

namespace {

using P = CommandPlace;

// Makes the whole table by value. CommandTable calls it once, so its cost does not recur.
QList<CommandInfo> buildTable()
{
    // Turns a short row into a CommandInfo. The text must be a zero-terminated UTF-16 literal,
    // because fromUtf16 gets no length. A row without a fourth argument has no separator: 32776
    // has none, while 32779 passes true and asks for a line above it.
    auto c = [](int id, const char16_t *text, P place, bool sep = false) {
        return CommandInfo { id, QString::fromUtf16(text), place, sep };
    };
    // Rows of one place stand together in display order, so moving a row moves its menu item. Each
    // number occurs once, because a lookup stops at the first match; an action offered in two
    // places has two numbers, such as 32867 in the edit menu and 32907 in the page view popup for
    // the previous page. The five rows 32957 to 32961 must stay consecutive to match
    // Cmd::RecentFirst and Cmd::RecentLast: 32959 minus 32957 gives index 2, the third slot. The
    // last row has an empty text, so code that shows texts must allow for that.
    return {
        // File
        c(32776, u"新建书本(&N)\tCtrl+N", P::FileMenu),
        c(32772, u"打开工程(&O)\tCtrl+O", P::FileMenu),
        c(32902, u"导入书本\tCtrl+I", P::FileMenu),
        c(32777, u"修改书本设置\tCtrl+M", P::FileMenu),
        c(32898, u"多国语言设置(&M）", P::FileMenu),
        c(32779, u"保存勾勒数据\tCtrl+S", P::FileMenu, true),
        c(32783, u"浏览工程文件夹\tF12", P::FileMenu),
        c(32781, u"生成书本(&B)\tF5", P::FileMenu, true),
        c(32782, u"批生成", P::FileMenu),
        c(32970, u"生成特殊数据\tCtrl+F5", P::FileMenu),
        c(32912, u"查看生成书本信息\tCtrl+F4", P::FileMenu),
        c(32896, u"查看当月日志", P::FileMenu, true),
        c(32897, u"删除当月日志", P::FileMenu),
        c(32901, u"查看书本日志", P::FileMenu),
        c(32957, u"1", P::FileMenu, true),
        c(32958, u"2", P::FileMenu),
        c(32959, u"3", P::FileMenu),
        c(32960, u"4", P::FileMenu),
        c(32961, u"5", P::FileMenu),
        c(32962, u"清除最近打开文件", P::FileMenu),
        c(32787, u"退出(&X)", P::FileMenu, true),
        // Outlines
        c(32877, u"学习模式(&S)\tF2", P::EditMenu),
        c(32878, u"测验模式(&Q)\tF3", P::EditMenu),
        c(32963, u"抠图模式(&I)\tF4", P::EditMenu),
        c(32811, u"矩形\tCtrl+R", P::EditMenu, true),
        c(32817, u"三角形\tCtrl+T", P::EditMenu),
        c(32812, u"椭圆\tCtrl+E", P::EditMenu),
        c(32813, u"多边形\t4", P::EditMenu),
        c(32867, u"上一页(&P)\tPageUp", P::EditMenu, true),
        c(32868, u"下一页(&N)\tPageDown", P::EditMenu),
        c(32869, u"指定页\tF6", P::EditMenu),
        c(32989, u"精细勾勒处理", P::EditMenu, true),
        c(32990, u"单词列表", P::EditMenu),
        // View
        c(59392, u"工具栏", P::ViewMenu),
        c(59393, u"状态栏", P::ViewMenu),
        c(32976, u"菜单", P::ViewMenu),
        c(32977, u"全屏\tF7", P::ViewMenu),
        c(32965, u"勾勒列表", P::ViewMenu, true),
        c(32966, u"脚本列表", P::ViewMenu),
        c(32967, u"播放列表", P::ViewMenu),
        c(32968, u"书本图片", P::ViewMenu),
        c(32969, u"书本信息", P::ViewMenu),
        c(32986, u"所见即所得", P::ViewMenu),
        c(32979, u"教辅脚本", P::ViewMenu),
        c(32974, u"下一勾勒信息", P::ViewMenu),
        c(32993, u"未被识别", P::ViewMenu),
        c(32994, u"勾勒总数", P::ViewMenu),
        c(32997, u"解析脚本", P::ViewMenu),
        c(32834, u"放大", P::ViewMenu, true),
        c(32835, u"缩小", P::ViewMenu),
        c(32833, u"正常显示", P::ViewMenu),
        c(32913, u"图片旋转(顺时针)", P::ViewMenu),
        c(32914, u"图片旋转(逆时针)", P::ViewMenu),
        c(32840, u"显示网格", P::ViewMenu, true),
        c(32841, u"显示单元格", P::ViewMenu),
        c(32842, u"显示定位框", P::ViewMenu),
        c(32843, u"显示所有", P::ViewMenu),
        c(32839, u"仅显示图片", P::ViewMenu),
        c(32837, u"显示左图", P::ViewMenu, true),
        c(32836, u"显示左右图片", P::ViewMenu),
        c(32838, u"显示右图", P::ViewMenu),
        // Script
        c(32780, u"分析脚本\tF10", P::ScriptMenu),
        c(32807, u"解析脚本(&P)\tF11", P::ScriptMenu),
        c(32784, u"解析脚本另存为", P::ScriptMenu),
        c(32853, u"挂钩点读脚本(&H)", P::ScriptMenu),
        c(32978, u"挂钩教辅脚本(&T)\tF8", P::ScriptMenu),
        c(32889, u"比较页面实际勾勒数与应勾勒数\tShift+F2", P::ScriptMenu, true),
        c(32899, u"查找脚本中无语音的ID号\tCtrl+F1", P::ScriptMenu),
        c(32900, u"查找语音文件是否有对应的ID号\tCtrl+F2", P::ScriptMenu),
        c(32995, u"生成特殊数据包", P::ScriptMenu, true),
        // Settings
        c(32865, u"选项(&O)", P::SettingsMenu),
        c(32885, u"填充颜色", P::SettingsMenu, true),
        c(32886, u"画笔(边框)颜色", P::SettingsMenu),
        c(32924, u"不显示勾勒颜色", P::SettingsMenu),
        c(32848, u"单元格颜色", P::SettingsMenu),
        c(32847, u"网格颜色", P::SettingsMenu),
        c(32849, u"页面框颜色", P::SettingsMenu),
        c(32851, u"单元格线条宽度", P::SettingsMenu, true),
        c(32852, u"网格线条宽度", P::SettingsMenu),
        c(32850, u"页框线条宽度", P::SettingsMenu),
        c(32879, u"网格精度", P::SettingsMenu, true),
        c(32883, u"左图(右下角)网格点", P::SettingsMenu),
        c(32884, u"右图(左下角)网格点", P::SettingsMenu),
        c(32881, u"左图网格数", P::SettingsMenu),
        c(32882, u"右图网格数", P::SettingsMenu),
        c(32981, u"调整书本网格", P::SettingsMenu),
        // Tools
        c(32932, u"管理插件\tCtrl+F12", P::ToolsMenu),
        c(32984, u"书本点击", P::ToolsMenu, true),
        c(32985, u"屏幕点击", P::ToolsMenu),
        // Help
        c(32816, u"帮助\tF1", P::HelpMenu),
        c(32980, u"查询勾勒属性", P::HelpMenu),
        c(32931, u"检查更新(&U)", P::HelpMenu),
        c(57664, u"关于", P::HelpMenu, true),
        // Script list, menu 186
        c(32872, u"查看该行内容(&V)", P::ScriptListPopup),
        c(32873, u"播放该行语音(&P)", P::ScriptListPopup),
        c(32874, u"指向该页(&L)", P::ScriptListPopup),
        // Outline list, menu 190
        c(32818, u"播放该勾勒挂的语音(&P)", P::OutlineListPopup),
        c(32819, u"查看该勾勒区语音(&V)", P::OutlineListPopup),
        c(32854, u"修改勾勒内容(&M)", P::OutlineListPopup),
        c(32855, u"删除所选勾勒区(&D)", P::OutlineListPopup),
        c(32856, u"清空勾勒内容", P::OutlineListPopup),
        c(32857, u"左右页对换", P::OutlineListPopup),
        c(32926, u"横竖坐标对换", P::OutlineListPopup),
        c(32858, u"移动勾勒区", P::OutlineListPopup),
        c(32923, u"(不)显示勾勒区", P::OutlineListPopup),
        c(32859, u"勾勒号增一(向下移动)", P::OutlineListPopup),
        c(32860, u"勾勒号减一(向上移动)", P::OutlineListPopup),
        // Playlist, menu 185
        c(32821, u"添加文件到播放列表(&F)", P::PlaylistPopup),
        c(32820, u"添加目录到播放列表(&D)", P::PlaylistPopup),
        c(32822, u"导入播放列表(&I)", P::PlaylistPopup, true),
        c(32823, u"导出播放列表(&O)", P::PlaylistPopup),
        c(32824, u"删除所选文件(&Q)", P::PlaylistPopup, true),
        c(32825, u"清空播放列表(&C)", P::PlaylistPopup),
        c(32826, u"下一首(&N)\tCtrl+↓", P::PlaylistPopup, true),
        c(32827, u"上一首(&P)\tCtrl+↑", P::PlaylistPopup),
        c(32828, u"增大音量\tCtrl+→", P::PlaylistPopup, true),
        c(32829, u"音量减小\tCtrl+←", P::PlaylistPopup),
        c(32830, u"播放(&P)", P::PlaylistPopup, true),
        c(32831, u"暂停(&U)", P::PlaylistPopup),
        c(32832, u"停止(&S)", P::PlaylistPopup),
        // Tray, menu 188
        c(32933, u"显示(&S)", P::TrayPopup),
        c(32934, u"退出(&X)", P::TrayPopup),
        // Page view popup
        c(32903, u"跳至左上角", P::PageViewPopup),
        c(32904, u"跳至右上角", P::PageViewPopup),
        c(32905, u"跳至左下角", P::PageViewPopup),
        c(32906, u"跳至右下角", P::PageViewPopup),
        c(32907, u"上一页(&U)", P::PageViewPopup, true),
        c(32908, u"下一页(&D)", P::PageViewPopup),
        c(32909, u"修改勾勒序号(&M)", P::PageViewPopup, true),
        c(32922, u"修改勾勒信息(&T)", P::PageViewPopup),
        c(32916, u"播放该勾勒区的语音(&P)", P::PageViewPopup),
        c(32910, u"删除勾勒框(&U)", P::PageViewPopup),
        // Keys only
        c(32786, u"", P::Hidden),
    };
}

} // namespace

const QList<CommandInfo> &CommandTable()
{
    // A local static is initialised on the first call, even if several threads arrive together. It
    // also lets code that runs during static initialisation use the table without depending on the
    // order of source files.
    static const QList<CommandInfo> table = buildTable();
    return table;
}

// Returns a pointer into the shared table, not a copy. The caller must not delete it, and it stays
// valid because the table is constant and is not rebuilt.
const CommandInfo *FindCommand(int id)
{
    // The rows follow menu order, not number order (32776 comes before 32772), so a binary search
    // would not work here.
    for (const CommandInfo &c : CommandTable()) {
        if (c.id == id)
            return &c;
    }
    // An unknown number ends here, and so does 0, the toolbar's separator mark. Callers must test
    // the result before using it.
    return nullptr;
}

// Captions are separate from menu texts: 32787 reads 关闭 on the toolbar and 退出 in the file menu.
// Renaming a command therefore means looking at both lists.
const QList<ToolbarButton> &ToolbarButtons()
{
    // The lambda is called on the spot, which keeps the helper b local and still fills the
    // constant list in one initialisation.
    static const QList<ToolbarButton> buttons = [] {
        auto b = [](int id, const char16_t *caption) {
            return ToolbarButton { id, QString::fromUtf16(caption) };
        };
        // A row with number 0 and an empty caption separates groups. Check for 0 before looking up
        // the command, since no command has that number. The other numbers here all have a row in
        // the command table.
        return QList<ToolbarButton> {
            b(32772, u"打开"),
            b(32776, u"新建"),
            b(32777, u"修改"),
            b(32779, u"保存"),
            b(32781, u"生成"),
            b(32783, u"浏览"),
            b(0, u""),
            b(32834, u"放大"),
            b(32835, u"缩小"),
            b(32833, u"原图"),
            b(0, u""),
            b(32913, u"正旋"),
            b(32914, u"逆旋"),
            b(0, u""),
            b(32877, u"学习"),
            b(32878, u"测验"),
            b(0, u""),
            b(32867, u"上页"),
            b(32868, u"下页"),
            b(32869, u"指定"),
            b(0, u""),
            b(32811, u"矩形"),
            b(32817, u"三角形"),
            b(32812, u"椭圆"),
            b(0, u""),
            b(32807, u"解析"),
            b(32853, u"挂钩"),
            b(0, u""),
            b(32816, u"帮助"),
            b(0, u""),
            b(32787, u"关闭"),
        };
    }();
    return buttons;
}

// The position of a pane comes from its place in this list, not from its number: Ready is 59147
// and stands first, while Project is 59142 and stands seventh.
const QList<StatusPane> &StatusPanes()
{
    // These are first texts, looked up by indicator number when they are to be replaced. The
    // version text holds a printf-style %s, which QString::arg does not fill, as it looks for
    // markers such as %1.
    static const QList<StatusPane> panes = {
        { Indicator::Ready, QStringLiteral("就绪") },
        { Indicator::Mode, QStringLiteral("勾勒模式") },
        { Indicator::Shape, QStringLiteral("抠图形状") },
        { Indicator::Point, QStringLiteral("点") },
        { Indicator::Page, QStringLiteral("页信息") },
        { Indicator::Message, QStringLiteral("...") },
        { Indicator::Project, QStringLiteral("书本工程") },
        { Indicator::Version, QStringLiteral("主程序版本号:%s          ") },
        { Indicator::Centre, QStringLiteral("中心点") },
    };
    return panes;
}
