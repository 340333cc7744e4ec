// What the information panel says about the program.

export const ABOUT = {
  aboutTitle: '关于 Quillmere',
  aboutDescription: '一个轻量、离线、自动保存的桌面笔记工具。欢迎用它快速记录灵感、待办和临时想法。',
  versionLabel: 'v1.0',
  websiteLabel: __QUILLMERE_WEBSITE__,
  websiteUrl: __QUILLMERE_WEBSITE__,
  donationTitle: 'Quillmere 现已免费使用',
  donationNote: '如果这个小工具对你有帮助，欢迎随缘赞赏几块钱，支持继续打磨。',
  donationQrSrc: '/donate-qr.jpg',
  donationQrAlt: 'Quillmere 作者的赞赏码',
} as const;
