/*
 * Gives the exported functions' frame a constant table of Chinese message texts by result code,
 * with a general text for an unknown error.
 */
#include "edge.h"

namespace quenz::app::stamp {

namespace {

const qv::base::app_message kMessages[] = {
    {1, "成功"},      {0, "失败"},
    {-1, "无效句柄"}, {-2, "入参无效"},
    {-3, "内存不足"}, {-4, "不支持的印章类型"},
    {-5, "超出范围"}, {-6, "签章环境未初始化"},
};
constexpr qv::base::app_message_table kTable(kMessages, "未知错误");

}  // namespace

const qv::base::app_message_table& stamp_library::messages() noexcept {
    return kTable;
}

}  // namespace quenz::app::stamp
