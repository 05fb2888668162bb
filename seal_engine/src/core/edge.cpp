#include "edge.h"

namespace quenz::app::seal {

thread_local int g_error_code = kOk;

namespace {

// Index = 1 - code, for the codes 1 down to -24.
const char* const kMessages[] = {
    "成功",                                      // 1
    "失败",                                      // 0
    "无效句柄",                                  // -1
    "入参无效",                                  // -2
    "内存不足",                                  // -3
    "不支持的算法",                              // -4
    "超出范围",                                  // -5
    "已经存在",                                  // -6
    "不存在",                                    // -7
    "签章环境未初始化",                          // -8
    "不支持的文档类型",                          // -9
    "缓冲区太小",                                // -10
    "暂未实现",                                  // -11
    "无效的文件数据",                            // -12
    "签名失败",                                  // -13
    "验签失败",                                  // -14
    "签名域个数为空",                            // -15
    "构建签名域失败",                            // -16
    "构建签名域失败",                            // -17
    "构建表单失败",                              // -18
    "获取表单失败",                              // -19
    "获取页面失败",                              // -20
    "错误的证书编码",                            // -21
    "电子印章验证失败",                          // -22
    "签名证书不包含在电子印章签章人证书列表内",  // -23
    "签名证书不包含在电子印章签章人证书列表内",  // -24
};
const char* const kUnknown = "未知错误";

}  // namespace

const char* error_message(int code) noexcept {
  const long index = 1L - static_cast<long>(code);
  if (index < 0 || index >= static_cast<long>(sizeof(kMessages) / sizeof(kMessages[0]))) return kUnknown;
  return kMessages[index];
}

}  // namespace quenz::app::seal
