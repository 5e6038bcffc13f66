// Tutorials of the account-service stand-in, in English or Chinese by the request's language.
// The seeds carry the awkward cases: a title with HTML markup, a category colour that is no colour,
// a tutorial whose address only its details give, one on a foreign http host, one with none.
const NOT_FOUND = 10404

const CATEGORIES = [
  { id: 1, color: '#2f80ed', en: 'Getting started', zh: '入门' },
  { id: 2, color: 'rgb(39, 174, 96)', en: 'Tuning', zh: '调参' },
  { id: 3, color: 'url(https://127.0.0.2/tint.png)', en: 'Hardware', zh: '硬件' },
]

const TUTORIALS = [
  { id: 1, categoryId: 1, viewCount: 128, recommended: 1, url: 'https://docs.orvane.com/first-flight',
    en: ['First flight checklist', 'What to check before the first take-off.'], zh: ['首飞检查清单', '首次起飞前需要检查的事项。'] },
  { id: 2, categoryId: 1, viewCount: 0, url: 'https://docs.orvane.com/radio',
    en: ['<b>Radio</b> setup <img src=x onerror="window.__tutorialInjected=1">', 'Binding and calibrating the transmitter.'],
    zh: ['<b>遥控器</b>设置 <img src=x onerror="window.__tutorialInjected=1">', '对频与校准遥控器。'] },
  { id: 3, categoryId: 2, viewCount: 42, url: '', detailUrl: 'https://docs.orvane.com/pid-tuning',
    en: ['PID tuning basics', 'Rate and angle loops step by step.'], zh: ['PID 调参基础', '逐步调整角速度环与角度环。'] },
  { id: 4, categoryId: 3, viewCount: 7, url: 'http://example.net/compass',
    en: ['Compass calibration', 'Calibrating away from metal.'], zh: ['罗盘校准', '远离金属进行校准。'] },
  { id: 5, categoryId: 3, viewCount: 0, url: '',
    en: ['Mounting the GPS', 'Keep it above the other electronics.'], zh: ['安装 GPS', '将其安装在其他电子设备上方。'] },
]

export function install(api) {
  const { route, db } = api
  db.categories.push(...CATEGORIES.map((c) => ({ ...c })))
  db.tutorials.push(...TUTORIALS.map((t) => ({ ...t })))

  const category = (id, language) => {
    const found = db.categories.find((c) => c.id === id)
    return found ? (language === 'zh-CN' ? found.zh : found.en) : ''
  }
  const inLanguage = (row, language, { detail }) => {
    const [title, description] = language === 'zh-CN' ? row.zh : row.en
    return {
      id: row.id,
      tutorialTitle: title,
      categoryId: row.categoryId,
      categoryTitle: category(row.categoryId, language),
      knowledgeUrl: detail ? row.detailUrl || row.url : row.url,
      viewCount: row.viewCount,
      description,
    }
  }

  route('GET', '/tutorial/category', ({ language }) => db.categories.map((c) => ({ id: c.id, categoryTitle: language === 'zh-CN' ? c.zh : c.en, color: c.color })))

  route('GET', '/tutorial', ({ query, language, page }) => {
    const keyword = String(query.keyword ?? '').trim().toLowerCase()
    const rows = db.tutorials.filter((row) => {
      if (query.categoryId !== undefined && String(row.categoryId) !== String(query.categoryId)) return false
      if (query.recommended !== undefined && !row.recommended) return false
      const [title] = language === 'zh-CN' ? row.zh : row.en
      return !keyword || title.toLowerCase().includes(keyword)
    })
    const answer = page(rows, query)
    return { ...answer, list: answer.list.map((row) => inLanguage(row, language, { detail: false })) }
  })

  route('GET', '/tutorial/:id', ({ params, language }) => {
    const row = db.tutorials.find((t) => String(t.id) === String(params.id))
    if (!row) api.fail(NOT_FOUND, 'Tutorial not found')
    row.viewCount += 1
    return inLanguage(row, language, { detail: true })
  })
}
