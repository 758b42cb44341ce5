#pragma once

#include <string_view>

// The templates of the generated front-end. Markers: @ARCH@ and @arch@ are the upper- and
// lower-cased architecture name, @size@ the instruction width, @ext_field@ and @ext_init@
// the extension-decoder texts below or nothing.

namespace irforge::templates {

// Ends with an empty line.
inline constexpr std::string_view kModuleHeader = R"rs(//! # vm-frontend-@arch@ - @ARCH@ 前端解码器
//!
//! 提供 @ARCH@ 架构的指令解码器，将 @ARCH@ 机器码转换为 VM IR。
//!
//! ## 使用示例
//!
//! ```rust,ignore
//! use vm_frontend_@arch@::@ARCH@Decoder;
//! use vm_core::Decoder;
//!
//! let mut decoder = @ARCH@Decoder::new();
//! let block = decoder.decode(&mmu, 0x1000)?;
//! ```

use std::collections::HashMap;

)rs";

// Ends with an empty line.
inline constexpr std::string_view kExtensionTrait = R"rs(/// 扩展解码器trait
pub trait ExtensionDecoder: Send + Sync {
    fn decode(&self, insn: u32, builder: &mut IRBuilder) -> Result<bool, VmError>;
    fn name(&self) -> &str;
}

)rs";

inline constexpr std::string_view kInstructionStruct = R"rs(/// @ARCH@ 指令表示
#[derive(Debug, Clone)]
pub struct @ARCH@Instruction {
    pub mnemonic: &'static str,
    pub next_pc: GuestAddr,
    pub has_memory_op: bool,
    pub is_branch: bool,
}

impl Instruction for @ARCH@Instruction {
    fn next_pc(&self) -> GuestAddr {
        self.next_pc
    }

    fn size(&self) -> u8 {
        @size@ // @ARCH@ 指令固定 @size@ 字节
    }

    fn operand_count(&self) -> usize {
        1 // 简化实现
    }

    fn mnemonic(&self) -> &str {
        self.mnemonic
    }

    fn is_control_flow(&self) -> bool {
        self.is_branch
    }

    fn is_memory_access(&self) -> bool {
        self.has_memory_op
    }
}
)rs";

inline constexpr std::string_view kDecoderStruct = R"rs(/// @ARCH@ 解码器，支持解码缓存优化
pub struct @ARCH@Decoder {
    /// 解码缓存
    decode_cache: Option<std::collections::HashMap<GuestAddr, IRBlock>>,
    /// 缓存大小限制
    cache_size_limit: usize,@ext_field@
}

impl @ARCH@Decoder {
    /// 创建新的解码器
    pub fn new() -> Self {
        Self {
            decode_cache: Some(std::collections::HashMap::new()),
            cache_size_limit: 1024,@ext_init@
        }
    }

    /// 创建不带缓存的解码器（用于测试或内存受限环境）
    pub fn without_cache() -> Self {
        Self {
            decode_cache: None,
            cache_size_limit: 0,@ext_init@
        }
    }

    /// 清除解码缓存
    pub fn clear_cache(&mut self) {
        if let Some(ref mut cache) = self.decode_cache {
            cache.clear();
        }
    }

    /// 获取缓存统计信息
    pub fn cache_stats(&self) -> (usize, usize) {
        if let Some(ref cache) = self.decode_cache {
            (cache.len(), self.cache_size_limit)
        } else {
            (0, 0)
        }
    }
}

impl Default for @ARCH@Decoder {
    fn default() -> Self {
        Self::new()
    }
}
)rs";

// The field text continues the line of the last field; the init text starts a new line.
inline constexpr std::string_view kExtensionField =
    "    /// 扩展指令解码器\n    pub extension_decoders: HashMap<String, Box<dyn "
    "ExtensionDecoder>>,";
inline constexpr std::string_view kExtensionInit =
    "\n            extension_decoders: HashMap::new(),";

}  // namespace irforge::templates
