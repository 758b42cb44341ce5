#pragma once

#include <string_view>

// The templates of the generated front-end. Markers: @ARCH@ and @arch@ are the upper- and
// lower-cased architecture name, @size@ the instruction width, @arms@ the mnemonic arms.
// Whitespace-only lines belong to the text and must stay as they are.

namespace isaforge::templates {

// Ends with an empty line.
inline constexpr std::string_view kModuleHeader = R"rs(//! # vm-frontend-@arch@ - @ARCH@ 前端解码器
//!
//! 提供 @ARCH@ 架构的指令解码器，将 @ARCH@ 机器码转换为 VM IR。
//!
//! ## 使用示例
//!
//! ```rust,ignore
//! use vm_frontend_@arch@::@ARCH@Decoder;
//!
//! let mut decoder = @ARCH@Decoder::new();
//! let instructions = decoder.decode_block(&data, 0x1000)?;
//! ```

use std::collections::HashMap;

)rs";

inline constexpr std::string_view kInstructionStruct = R"rs(/// @ARCH@ 指令表示
#[derive(Debug, Clone)]
pub struct @ARCH@Instruction {
    pub mnemonic: &'static str,
    pub next_pc: u64,
    pub has_memory_op: bool,
    pub is_branch: bool,
}

impl @ARCH@Instruction {
    pub fn new(mnemonic: &'static str, next_pc: u64, has_memory_op: bool, is_branch: bool) -> Self {
        Self {
            mnemonic,
            next_pc,
            has_memory_op,
            is_branch,
        }
    }
}
)rs";

inline constexpr std::string_view kDecoderStruct = R"rs(/// @ARCH@ 解码器，支持解码缓存优化
pub struct @ARCH@Decoder {
    /// 解码缓存
    decode_cache: Option<std::collections::HashMap<u64, Vec<u8>>>,
    /// 缓存大小限制
    cache_size_limit: usize,
}

impl @ARCH@Decoder {
    /// 创建新的解码器
    pub fn new() -> Self {
        Self {
            decode_cache: Some(std::collections::HashMap::new()),
            cache_size_limit: 1024,
        }
    }

    /// 创建不带缓存的解码器（用于测试或内存受限环境）
    pub fn without_cache() -> Self {
        Self {
            decode_cache: None,
            cache_size_limit: 0,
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

// @arms@ sits between the match's braces: each arm starts with its own line feed, and the
// closing brace follows the last comma.
inline constexpr std::string_view kDecodeImpl = R"rs(impl @ARCH@Decoder {
    /// 解码单条指令
    pub fn decode_insn(&mut self, insn: u32, pc: u64) -> @ARCH@Instruction {
        let opcode = insn & 0x7f;
        
        // 确定指令助记符
        let mnemonic = match opcode {@arms@}

        // 确定指令属性
        let is_branch = matches!(opcode, 0x63 | 0x6f | 0x67);
        let has_memory_op = matches!(opcode, 0x03 | 0x23 | 0x57); // 向量加载/存储也算内存操作
        
        @ARCH@Instruction::new(mnemonic, pc + @size@, has_memory_op, is_branch)
    }
    
    /// 解码指令块
    pub fn decode_block(&mut self, data: &[u8], pc: u64) -> Result<Vec<@ARCH@Instruction>, String> {
        let mut instructions = Vec::new();
        let mut current_pc = pc;
        let mut i = 0;
        
        while i < data.len() {
            if i + @size@ > data.len() {
                return Err("不完整的指令".to_string());
            }
            
            let insn = u32::from_le_bytes([
                data[i],
                data[i+1],
                data[i+2],
                data[i+3]
            ]);
            
            let instruction = self.decode_insn(insn, current_pc);
            instructions.push(instruction);
            
            i += @size@;
            current_pc += @size@;
            
            // 如果是分支指令，停止解码
            if instructions.last().unwrap().is_branch {
                break;
            }
        }
        
        Ok(instructions)
    }
}
)rs";

// Where a record's decode_snippet stands in a match arm's body: its later lines carry this.
inline constexpr std::string_view kArmBodyIndent = "                ";

// One arm per record; @op@ is the opcode's low seven bits as two lower-case hex digits.
inline constexpr std::string_view kMnemonicArm = "\n            0x@op@ => \"@mnemonic@\",";

inline constexpr std::string_view kSummary =
    "\n=== 代码生成完成 ===\n"
    "生成的ARM64前端代码: arm64_frontend_generated.rs\n"
    "生成的RISC-V前端代码: riscv_frontend_generated.rs\n"
    "\n=== 代码重复分析 ===\n"
    "1. 指令结构体: 两个架构使用相同的结构模式\n"
    "2. 解码器结构体: 两个架构使用相同的缓存机制\n"
    "3. 解码实现: 两个架构使用相同的解码流程\n"
    "4. 错误处理: 两个架构使用相同的错误处理方式\n"
    "\n通过使用前端代码生成器，我们成功地:\n"
    "- 减少了重复代码\n"
    "- 提高了代码一致性\n"
    "- 简化了维护工作\n"
    "- 支持轻松添加新架构\n";

}  // namespace isaforge::templates
