//! Fixture: the two display placeholders.
    pub fn render_framebuffer(&mut self, raw_data: &[u8]) -> Result<Vec<u8>, Box<dyn Error>> {
        // 实现帧缓冲区渲染
        // 1. 转换像素格式 (ARGB, RGB等)
        // 2. 处理字节序
        // 3. 编码为PNG/JPEG以高效传输
        
        // 简单实现：假设输入为RGB格式
        let width = 1024; // 假设宽度
        let height = 768; // 假设高度
        let mut png_data = Vec::new();
        
        // 创建简单的PNG编码器
        let encoder = image::codecs::png::PngEncoder::new(&mut png_data);
        
        // 将原始数据转换为图像格式
        let img = image::ImageBuffer::from_raw(width, height, raw_data.to_vec())
            .ok_or("Failed to create image buffer".to_string())?;
        
        // 编码为PNG
        encoder.encode(&img, width, height, image::ColorType::Rgb8)?;
        
        Ok(png_data)
    }
    pub fn render_console(&self, text: &str) -> Result<String, Box<dyn Error>> {
        // 实现ANSI转义序列解析
        // 处理颜色、光标位置等控制序列
        
        let mut result = Vec::new();
        let mut i = 0;
        
        while i < text.len() {
            if text.chars().nth(i) == Some('\x1b') {
                // 检测到转义序列
                if i + 1 < text.len() && text.chars().nth(i+1) == Some('[') {
                    // CSI序列
                    let seq_end = text[i..].find('m').unwrap_or(text.len());
                    let seq = &text[i..i+seq_end];
                    
                    // 解析颜色代码
                    if seq.contains("31m") {
                        result.push("<span style=\"color:red\">");
                    } else if seq.contains("32m") {
                        result.push("<span style=\"color:green\">");
                    } else if seq.contains("0m") {
                        result.push("</span>");
                    }
                    
                    i += seq_end;
                } else {
                    result.push(text.chars().nth(i).unwrap().to_string());
                    i += 1;
                }
            } else {
                result.push(text.chars().nth(i).unwrap().to_string());
                i += 1;
            }
        }
        
        Ok(result.join(""))
    }
        // 实现帧缓冲区渲染
        // 1. 转换像素格式 (ARGB, RGB等)
        // 2. 处理字节序
        // 3. 编码为PNG/JPEG以高效传输
        
        // 简单实现：假设输入为RGB格式
        let width = 1024; // 假设宽度
        let height = 768; // 假设高度
        let mut png_data = Vec::new();
        
        // 创建简单的PNG编码器
        let encoder = image::codecs::png::PngEncoder::new(&mut png_data);
        
        // 将原始数据转换为图像格式
        let img = image::ImageBuffer::from_raw(width, height, raw_data.to_vec())
            .ok_or("Failed to create image buffer".to_string())?;
        
        // 编码为PNG
        encoder.encode(&img, width, height, image::ColorType::Rgb8)?;
        
        Ok(png_data)
// todo: implement framebuffer rendering
        // 实现帧缓冲区渲染
        // 1. 转换像素格式 (ARGB, RGB等)
        // 2. 处理字节序
        // 3. 编码为PNG/JPEG以高效传输
        
        // 简单实现：假设输入为RGB格式
        let width = 1024; // 假设宽度
        let height = 768; // 假设高度
        let mut png_data = Vec::new();
        
        // 创建简单的PNG编码器
        let encoder = image::codecs::png::PngEncoder::new(&mut png_data);
        
        // 将原始数据转换为图像格式
        let img = image::ImageBuffer::from_raw(width, height, raw_data.to_vec())
            .ok_or("Failed to create image buffer".to_string())?;
        
        // 编码为PNG
        encoder.encode(&img, width, height, image::ColorType::Rgb8)?;
        
        Ok(png_data)
