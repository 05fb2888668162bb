/*
 * Holds the texts of the engine's result codes and hands them, through seal_library, to the frame
 * of the exported functions.
 */
#include "edge.h"

namespace quenz::app::seal {

namespace {

const qv::base::app_message kMessages[] = {
    {1, "成功"},
    {0, "失败"},
    {-1, "无效句柄"},
    {-2, "入参无效"},
    {-3, "内存不足"},
    {-4, "不支持的算法"},
    {-5, "超出范围"},
    {-6, "已经存在"},
    {-7, "不存在"},
    {-8, "签章环境未初始化"},
    {-9, "不支持的文档类型"},
    {-10, "缓冲区太小"},
    {-11, "暂未实现"},
    {-12, "无效的文件数据"},
    {-13, "签名失败"},
    {-14, "验签失败"},
    {-15, "签名域个数为空"},
    {-16, "构建签名域失败"},
    {-17, "构建签名域失败"},
    {-18, "构建表单失败"},
    {-19, "获取表单失败"},
    {-20, "获取页面失败"},
    {-21, "错误的证书编码"},
    {-22, "电子印章验证失败"},
    {-23, "签名证书不包含在电子印章签章人证书列表内"},
    {-24, "签名证书不包含在电子印章签章人证书列表内"},
};
// A compile-time constant, so it is ready before the library's dynamic initialisers run. The
// second argument answers for codes without an entry.
constexpr qv::base::app_message_table kTable(kMessages, "未知错误");

}  // namespace

const qv::base::app_message_table& seal_library::messages() noexcept {
    return kTable;
}

}  // namespace quenz::app::seal
