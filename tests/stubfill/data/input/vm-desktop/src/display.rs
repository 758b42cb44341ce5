//! Fixture: the two display placeholders.
    pub fn render_framebuffer(&mut self, raw_data: &[u8]) -> Result<Vec<u8>, Box<dyn Error>> {
    unimplemented!() // TODO: Implement framebuffer rendering
    }
    pub fn render_console(&self, text: &str) -> Result<String, Box<dyn Error>> {
        // TODO: Implement ANSI escape sequence parsing
    }
// TODO: Implement ANSI escape sequence parsing, TODO: Implement framebuffer rendering
// todo: implement framebuffer rendering
// TODO: Implement framebuffer rendering