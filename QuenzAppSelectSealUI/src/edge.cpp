/*
 * Maps the library's result codes to their Chinese texts, in one constant table that the frame
 * reaches through messages().
 */
#include "edge.h"

namespace quenz::app::select_seal {

namespace {

const qv::base::app_message kMessages[] = {
    {1, "成功"},      {0, "失败"},      {-1, "无效句柄"},         {-2, "入参无效"},
    {-3, "内存不足"}, {-4, "超出范围"}, {-5, "函数或功能未实现"}, {-6, "输出缓冲区不够大"},
    {-7, "不支持"},   {-8, "取消选章"}, {-9, "证书没有印章"},     {-10, "证书不在有效期"},
};
// A code with no entry above, such as 2 or -11, gets this fallback text.
constexpr qv::base::app_message_table kTable(kMessages, "未知错误");

}  // namespace

const qv::base::app_message_table& select_seal_library::messages() noexcept {
    return kTable;
}

}  // namespace quenz::app::select_seal
