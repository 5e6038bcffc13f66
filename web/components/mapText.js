// Map tooltips and labels as DOM text, never markup: what they show may come from a vehicle or a file.

// A block of lines as DOM text, the first in bold when asked.
export function textBlock(lines, { className = '', boldFirst = false } = {}) {
  const root = document.createElement('div')
  if (className) root.className = className
  lines.forEach((text, i) => {
    const line = document.createElement(boldFirst && i === 0 ? 'strong' : 'div')
    line.textContent = text
    if (boldFirst && i === 0) line.style.display = 'block'
    root.appendChild(line)
  })
  return root
}
