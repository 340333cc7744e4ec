// Placeholder until the preview page lands.
const root = document.getElementById('preview-root');
if (root) root.textContent = '笔记引用预览';
